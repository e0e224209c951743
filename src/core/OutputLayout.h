#pragma once
// Where each output of a Wayland desktop lies, from what the compositor says of it, and how a
// picture of the whole desktop (the screenshot portal's) is cut into each output's own picture
// at the output's native resolution. Outputs of different scales share one layout, so a picture
// of the layout holds some of them at another scale than their own.
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace duskell {

// What the compositor says of one output: wl_output's mode, transform, scale and position,
// and xdg_output's name and logical rectangle.
struct OutputReport {
    QString name;
    QSize mode;        // the current mode in device pixels, as the panel scans out (unturned)
    int transform = 0; // wl_output.transform: 0 normal, 1..3 turned by 90..270, 4..7 flipped
    int scale = 1;     // wl_output.scale, an integer: 2 also at 1.5
    QPoint position;   // wl_output.geometry's x and y
    QRect logical;     // xdg_output's logical position and size; null when not told
};

// The output's size in device pixels as the desktop shows it: its mode, turned.
QSize nativeSize(const OutputReport& output);

// The output's rectangle in the desktop's layout: xdg_output's logical one, or without it the
// position wl_output gives and the native size over the integer scale.
QRect layoutRect(const OutputReport& output);

// The size in device pixels of the picture the program shows on a screen that Qt gives as
// `logical` at `ratio`, of which the compositor said `report` (null: nothing). Qt's window
// buffer is the logical size times Qt's integer ratio: that is the output's native size at
// integer scales, and larger at fractional ones, where the compositor shrinks it. Where the
// compositor lays outputs out in device pixels (GNOME's default layout: the logical size is
// the native one), Qt's logical size is too large by its ratio, and the native size holds.
// With `deviceBuffers` (the program's windows show buffers of their own, 1:1 on the device, at
// fractional scales) the native size holds at a fractional scale too.
QSize screenDeviceSize(QSize logical, qreal ratio, const OutputReport* report,
                       bool deviceBuffers = false);

// Whether the output's scale is fractional: its native size is not its layout size times
// wl_output's integer scale (which the compositor rounds up from 1.5 to 2). Never in a layout
// of device pixels (GNOME's default), where the two sizes are the same.
bool fractionalScale(const OutputReport& output);

// Device pixels per logical pixel on that screen, as screenDeviceSize() has it: the output's
// own fractional scale where the windows show buffers of their own, Qt's `ratio` otherwise.
qreal screenDeviceRatio(qreal ratio, const OutputReport* report, bool deviceBuffers = false);

// The rectangles of `layout` (each output's, in layout coordinates) on a picture of size
// `picture` that shows `extent` (the rectangle around every output of the desktop), in picture
// pixels. The picture's scale is its size over the extent's, along each axis; each edge is
// rounded once, so outputs that touch in the layout touch on the picture, never overlap.
QList<QRect> areasOnPicture(const QRect& extent, QSize picture, const QList<QRect>& layout);

// `cut` brought to `native`, the least lossy way: taken as it is at that size; reduced by an
// integer factor along each axis by the mean of each block (exact for a picture that was
// enlarged by repeating pixels); enlarged by an integer factor by repeating each pixel;
// otherwise resampled smoothly. The result is Format_RGB32.
QImage toNativeSize(const QImage& cut, QSize native);

} // namespace duskell
