#pragma once
// A Surface painted by Qt, one image pixel to one device pixel and black beyond the picture
// (where it is not put on the window straight from shared memory: x11::WindowPainter).
#include "core/Surface.h"

#include <QPainter>
#include <QRegion>

namespace duskell {

// The device pixels a logical `size` covers at device pixel ratio `ratio`.
QSize toDevice(QSize size, qreal ratio);

// The logical area that shows the device pixels in `deviceArea` at `ratio`, rounded outwards so
// that no device pixel is left out.
QRect toLogical(const QRect& deviceArea, qreal ratio);

// Paints `region` (logical pixels, the painter's own) from `frame` at device pixel ratio
// `ratio`: the frame unscaled on the device from the top-left, black where it does not reach.
void paintSurface(QPainter& painter, QImage frame, qreal ratio, const QRegion& region);

} // namespace duskell
