/*
 * Makes an opaque RGB32 picture out of the rows a compositor wrote, using the description that
 * came with them. screencopyPixelsProblem() judges the description first, and both ways to a
 * picture rely on it before they touch a pixel. screencopyImage() unpacks the rows into a buffer,
 * undoes the turn and stretches last; makeShownInPlace() is the shortcut where the bytes already
 * lie right. Nothing is kept between calls.
 */
#include "platform/snapshot/ScreencopyPicture.h"

#include <cstring>
#include <stdexcept>

namespace duskell {

namespace {

// Where each colour sits in the little-endian pixel word, and how many bits it has.
struct Layout {
    // Shifts counted from the lowest bit: a shift of 16 means the colour starts at bit 16.
    int red, green, blue;
    int bits;
};

// The shifts follow the format's name read from its right end: ABGR8888 ends in R, so red has
// shift 0. The A and X twins share a layout because the top bits are dropped either way. An
// unknown code leaves `layout` as it was.
bool layoutOf(quint32 format, Layout& layout) {
    switch (ShmFormat(format)) {
    case ShmFormat::ARGB8888:
    case ShmFormat::XRGB8888:
        layout = {16, 8, 0, 8};
        return true;
    case ShmFormat::ABGR8888:
    case ShmFormat::XBGR8888:
        layout = {0, 8, 16, 8};
        return true;
    case ShmFormat::RGBA8888:
    case ShmFormat::RGBX8888:
        layout = {24, 16, 8, 8};
        return true;
    case ShmFormat::BGRA8888:
    case ShmFormat::BGRX8888:
        layout = {8, 16, 24, 8};
        return true;
    case ShmFormat::ARGB2101010:
    case ShmFormat::XRGB2101010:
        layout = {20, 10, 0, 10};
        return true;
    case ShmFormat::ABGR2101010:
    case ShmFormat::XBGR2101010:
        layout = {0, 10, 20, 10};
        return true;
    }
    return false;
}

// The odd codes 1, 3, 5 and 7 are the 90 and 270 degree turns, flipped or not; these swap width
// and height.
bool turnedSideways(OutputTransform transform) {
    return int(transform) % 2 == 1;
}

// A 10-bit channel to the nearest 8-bit value.
inline quint32 eightBits(quint32 value) {
    // Adding 511, half the divisor, rounds instead of cutting off: 1023 gives 255, 512 gives 128,
    // 3 gives 1 and 2 gives 0.
    return (value * 255 + 511) / 1023;
}

// One row of `width` pixels in `layout` to opaque RGB32.
void convertRow(const uchar* from, QRgb* to, int width, const Layout& layout) {
    if (layout.bits == 8 && layout.red == 16 && layout.green == 8 && layout.blue == 0) {
        // Already RGB32's order: only the top byte made opaque.
        std::memcpy(to, from, size_t(width) * 4);
        for (int x = 0; x < width; ++x)
            to[x] |= 0xFF000000u;
        return;
    }
    const quint32 mask = (1u << layout.bits) - 1;
    for (int x = 0; x < width; ++x) {
        const uchar* p = from + size_t(x) * 4;
        // Put together byte by byte, so the word is the same whatever the host's byte order.
        const quint32 word =
            quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        quint32 r = (word >> layout.red) & mask;
        quint32 g = (word >> layout.green) & mask;
        quint32 b = (word >> layout.blue) & mask;
        if (layout.bits == 10) {
            r = eightBits(r);
            g = eightBits(g);
            b = eightBits(b);
        }
        to[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

} // namespace

QString screencopyPixelsProblem(const ScreencopyPixels& pixels) {
    Layout layout{};
    if (!layoutOf(pixels.format, layout))
        return QStringLiteral("the compositor offered its copy only in pixel format 0x%1, which "
                              "Duskell does not read")
            .arg(pixels.format, 8, 16, QLatin1Char('0'));
    const int width = pixels.size.width(), height = pixels.size.height();
    // The upper bound also keeps the int arithmetic on widths small: 32767 pixels make rows of
    // 131068 bytes.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return QStringLiteral("the compositor offered a copy of %1 x %2 pixels")
            .arg(width)
            .arg(height);
    // Padding after a row is fine up to 65536 bytes: 1920 pixels allow a stride from 7680 to
    // 73216. A shorter row would make the readers run into the next one, or past the end on the
    // last.
    if (pixels.stride < qsizetype(width) * 4 || pixels.stride > qsizetype(width) * 4 + 65536)
        return QStringLiteral("the compositor offered rows of %1 bytes for %2 pixels")
            .arg(pixels.stride)
            .arg(width);
    // The transform is a number from the compositor cast to the enum, so it can lie outside it;
    // the arithmetic in screencopyImage() counts on 0 to 7.
    if (int(pixels.transform) < 0 || int(pixels.transform) > 7)
        return QStringLiteral("the output has transform %1, which Wayland does not know")
            .arg(int(pixels.transform));
    return {};
}

QSize shownSize(const ScreencopyPixels& pixels) {
    return turnedSideways(pixels.transform) ? pixels.size.transposed() : pixels.size;
}

QImage screencopyImage(const uchar* bytes, const ScreencopyPixels& pixels, QSize screenSize) {
    if (const QString problem = screencopyPixelsProblem(pixels); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    Layout layout{};
    layoutOf(pixels.format, layout);
    const int width = pixels.size.width(), height = pixels.size.height();

    // The frame buffer as it is, top row first.
    QImage buffer(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // With 1080 rows stored bottom first, picture row 0 is read from stored row 1079.
        const int row = pixels.yInverted ? height - 1 - y : y;
        convertRow(bytes + qsizetype(row) * pixels.stride,
                   reinterpret_cast<QRgb*>(buffer.scanLine(y)), width, layout);
    }

    // The compositor turned the picture by the output's transform to make the frame buffer;
    // the turn undone: rotated back clockwise, then mirrored back.
    QImage shown;
    const OutputTransform transform = pixels.transform;
    if (transform == OutputTransform::Normal) {
        shown = std::move(buffer);
    } else {
        const QSize size = shownSize(pixels);
        shown = QImage(size, QImage::Format_RGB32);
        // Flipped90 is 5: one quarter turn (5 % 4) and flipped (5 >= 4).
        const int quarterTurns = int(transform) % 4;
        const bool flipped = int(transform) >= 4;
        // Walks the shown picture and looks up the source of each pixel, so that each is written
        // exactly once and no gaps are left.
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // The shown pixel (x, y), before the mirror, then in the frame buffer.
                const int ux = flipped ? size.width() - 1 - x : x;
                int bx = 0, by = 0;
                switch (quarterTurns) {
                case 0:
                    bx = ux, by = y;
                    break;
                case 1:
                    // A 4 x 3 buffer is shown as 3 x 4: shown (0, 0) comes from buffer (0, 2) and
                    // shown (2, 0) from buffer (0, 0). `ux` stays below the shown width, which is
                    // the buffer's height, so `by` never turns negative.
                    bx = y, by = height - 1 - ux;
                    break;
                case 2:
                    bx = width - 1 - ux, by = height - 1 - y;
                    break;
                case 3:
                    bx = width - 1 - y, by = ux;
                    break;
                }
                line[x] = reinterpret_cast<const QRgb*>(buffer.constScanLine(by))[bx];
            }
        }
    }
    if (shown.size() != screenSize)
        shown = shown.scaled(screenSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(1.0);
    return shown;
}

bool makeShownInPlace(uchar* bytes, const ScreencopyPixels& pixels) {
    const auto format = ShmFormat(pixels.format);
    // The conditions come before the first write, so a refusal leaves the bytes untouched.
    if ((format != ShmFormat::XRGB8888 && format != ShmFormat::ARGB8888) || pixels.yInverted ||
        pixels.transform != OutputTransform::Normal || !screencopyPixelsProblem(pixels).isEmpty())
        return false;
    for (int y = 0; y < pixels.size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bytes + qsizetype(y) * pixels.stride);
        for (int x = 0; x < pixels.size.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return true;
}

} // namespace duskell
