#pragma once
// The screenshot portal answers with one picture of the whole desktop; these cut each screen
// out of it.
#include <QImage>
#include <QList>
#include <QRect>

namespace duskell {

// Where a screen lies: its rectangle in the desktop's layout (the coordinates the compositor
// places outputs in), and its size in device pixels.
struct ScreenPlace {
    QRect layout;
    QSize native;
};

// Each of `screens` cut out of `whole`, a picture of `extent` (the rectangle around every
// output's layout rectangle) at the portal's scale, whatever that is, and brought to the
// screen's own size (toNativeSize). Each result is Format_RGB32, device pixel ratio 1.
QList<QImage> cutScreens(const QImage& whole, const QRect& extent,
                         const QList<ScreenPlace>& screens);

} // namespace duskell
