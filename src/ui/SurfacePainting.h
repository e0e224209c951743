#pragma once
// The two ways a Surface reaches a window, one image pixel to one device pixel and black
// beyond the picture: put by us straight on an X11 window from shared memory, or painted by Qt.
#include "core/Surface.h"

#include <QPainter>
#include <QRegion>
#include <cstdint>

namespace duskell {

// The device pixels a logical `size` covers at device pixel ratio `ratio`.
QSize toDevice(QSize size, qreal ratio);

// The logical area that shows the device pixels in `deviceArea` at `ratio`, rounded outwards so
// that no device pixel is left out.
QRect toLogical(const QRect& deviceArea, qreal ratio);

// Puts the Surface's pixels inside `deviceArea` (clipped to `deviceRect`, the window part that
// shows the Surface) on X11 window `window`, the Surface's top-left at `offset`. Pixels in
// memory of our own are moved into shared memory first, which the Surface then keeps. False,
// with nothing put, where the window cannot take them (another depth, no shared memory): Qt
// must paint it instead.
bool putOnX11Window(Surface& surface, uint32_t window, const QRect& deviceArea,
                    const QRect& deviceRect, QPoint offset);

// Paints `region` (logical pixels, the painter's own) from `frame` at device pixel ratio
// `ratio`: the frame unscaled on the device from the top-left, black where it does not reach.
void paintSurface(QPainter& painter, QImage frame, qreal ratio, const QRegion& region);

} // namespace duskell
