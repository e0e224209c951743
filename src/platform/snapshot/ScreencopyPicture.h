#pragma once
// A wlroots compositor copies an output into our shared memory as its frame buffer holds it:
// in one of several pixel formats, with padding after each row, maybe bottom row first, and
// turned as the output is turned. These make the picture the output shows out of it.
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace duskell {

// The wl_shm formats a compositor may offer for a copy that Duskell reads: each a 32-bit
// little-endian word per pixel, named from its most significant bits down.
enum class ShmFormat : quint32 {
    ARGB8888 = 0, // wl_shm's own two codes
    XRGB8888 = 1,
    ABGR8888 = 0x34324241, // the DRM fourcc codes of the others
    XBGR8888 = 0x34324258,
    RGBA8888 = 0x34324152,
    RGBX8888 = 0x34325852,
    BGRA8888 = 0x34324142,
    BGRX8888 = 0x34325842,
    ARGB2101010 = 0x30335241,
    XRGB2101010 = 0x30335258,
    ABGR2101010 = 0x30334241,
    XBGR2101010 = 0x30334258,
};

// How an output is turned, as wl_output numbers it: the rotation counter-clockwise, the
// flipped ones mirrored about the vertical axis first.
enum class OutputTransform : int {
    Normal = 0,
    Rotated90 = 1,
    Rotated180 = 2,
    Rotated270 = 3,
    Flipped = 4,
    Flipped90 = 5,
    Flipped180 = 6,
    Flipped270 = 7,
};

// What the compositor said of one copy.
struct ScreencopyPixels {
    quint32 format = 0; // a wl_shm format code
    QSize size;         // in the frame buffer's orientation
    qsizetype stride = 0;
    bool yInverted = false; // rows stored bottom row first
    OutputTransform transform = OutputTransform::Normal;

    qsizetype byteCount() const { return stride * size.height(); }
};

// Why Duskell cannot read a copy so described (a format it does not know, a size no picture
// can have, rows too short for their pixels, a transform wl_output does not have); empty when
// it can. Asked before the copy, so that no buffer is made for pixels that cannot be read.
QString screencopyPixelsProblem(const ScreencopyPixels& pixels);

// The size of the picture the output shows: the frame buffer's, turned where the output is.
QSize shownSize(const ScreencopyPixels& pixels);

// The picture the output shows, made of `bytes` (pixels.byteCount() of them, as the
// compositor wrote them) as an opaque Format_RGB32 image of `screenSize` device pixels: the
// format's own order read, alpha dropped (the screen shows no transparency), the rows put top
// first, the output's turn undone, and stretched only where the screen's size differs (a
// fractional scale rounded another way). Throws std::runtime_error where
// screencopyPixelsProblem() names a problem.
QImage screencopyImage(const uchar* bytes, const ScreencopyPixels& pixels, QSize screenSize);

// Where the copy already is the picture shown in RGB32's order (XRGB or ARGB8888, top row
// first, the output not turned), makes `bytes` opaque where they lie and answers true: they
// can be the picture themselves, with no copy. False, and nothing changed, otherwise.
bool makeShownInPlace(uchar* bytes, const ScreencopyPixels& pixels);

} // namespace duskell
