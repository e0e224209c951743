#pragma once
// The screenshot portal answers with one picture of the whole desktop; these cut each screen
// out of it.
#include <QImage>
#include <QList>
#include <QRect>

namespace duskell {

// Where a screen lies on the desktop picture: its position and size times its device pixel
// ratio, rounded as the window rounds its own size.
QRect deviceArea(const QRect& logicalGeometry, qreal devicePixelRatio);

// Each of `areas` cut out of `whole`, a picture of `desktop` (the rectangle around every
// screen's device area). A picture of another size (a portal that answers in logical pixels)
// is first stretched to the desktop's size. Each result is Format_RGB32, device pixel ratio 1.
QList<QImage> cutScreens(const QImage& whole, const QRect& desktop, const QList<QRect>& areas);

} // namespace duskell
