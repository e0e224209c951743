#include "core/OutputLayout.h"

#include <QtMath>
#include <cstdint>
#include <vector>

namespace duskell {

namespace {

// The odd values, 1, 3, 5 and 7, are the quarter turns, flipped or not, which swap width and
// height.
bool turnedSideways(int transform) {
    return transform % 2 == 1;
}

// Layout coordinate `v` (from the extent's `origin`) on the picture, at `picturePixels` per
// `layoutPixels`. Integer arithmetic: the common integer scales land exactly.
int onPicture(int v, int origin, int picturePixels, int layoutPixels) {
    // Widened before multiplying so that the product cannot overflow an int. With 3 picture pixels
    // for 2 layout pixels, coordinate 1 lies at 1.5 and gives (6 + 2) / 4 = 2.
    const std::int64_t along = std::int64_t(v - origin) * picturePixels;
    // Rounded half up, also left of the origin (never reached: the extent holds every output).
    return int((2 * along + layoutPixels) / (2 * std::int64_t(layoutPixels)));
}

// How many times `small` goes into `large`, when it goes a whole number of times; else 0.
int wholeFactor(int large, int small) {
    // Equal sizes give 1, so one axis may stay as it is while the other changes.
    return small > 0 && large % small == 0 ? large / small : 0;
}

// Each `fx` x `fy` block of `picture` (Format_RGB32) becomes one pixel: the mean of its pixels,
// each channel rounded to the nearest.
QImage meanOfBlocks(const QImage& picture, int fx, int fy) {
    const int width = picture.width() / fx, height = picture.height() / fy;
    QImage reduced(width, height, QImage::Format_RGB32);
    const std::uint32_t count = std::uint32_t(fx) * std::uint32_t(fy);
    // Three running sums, red, green and blue, for each pixel of one output row; they are cleared
    // for every new row.
    std::vector<std::uint32_t> sums(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = 0; row < fy; ++row) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y * fy + row));
            for (int x = 0; x < width; ++x)
                for (int column = 0; column < fx; ++column) {
                    const QRgb pixel = line[x * fx + column];
                    sums[3 * x] += std::uint32_t(qRed(pixel));
                    sums[3 * x + 1] += std::uint32_t(qGreen(pixel));
                    sums[3 * x + 2] += std::uint32_t(qBlue(pixel));
                }
        }
        auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        // Adding half the count rounds to the nearest: 10 and 11 give (21 + 1) / 2 = 11.
        for (int x = 0; x < width; ++x)
            out[x] = qRgb(int((sums[3 * x] + count / 2) / count),
                          int((sums[3 * x + 1] + count / 2) / count),
                          int((sums[3 * x + 2] + count / 2) / count));
    }
    return reduced;
}

// Each pixel of `picture` (Format_RGB32) repeated into an `fx` x `fy` block.
QImage repeatPixels(const QImage& picture, int fx, int fy) {
    QImage enlarged(picture.width() * fx, picture.height() * fy, QImage::Format_RGB32);
    for (int y = 0; y < enlarged.height(); ++y) {
        // With fy at 2, rows 0 and 1 both read source row 0.
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y / fy));
        auto* out = reinterpret_cast<QRgb*>(enlarged.scanLine(y));
        for (int x = 0; x < enlarged.width(); ++x)
            out[x] = line[x / fx];
    }
    return enlarged;
}

} // namespace

QSize nativeSize(const OutputReport& output) {
    return turnedSideways(output.transform) ? output.mode.transposed() : output.mode;
}

QRect layoutRect(const OutputReport& output) {
    if (!output.logical.isNull() && !output.logical.isEmpty())
        return output.logical;
    // A scale below 1 counts as 1, which keeps the division valid. A 3840x2160 mode with transform
    // 1 and scale 2 becomes 1080x1920.
    const int scale = qMax(1, output.scale);
    const QSize native = nativeSize(output);
    return {output.position, QSize(native.width() / scale, native.height() / scale)};
}

bool fractionalScale(const OutputReport& output) {
    const QSize layout = layoutRect(output).size();
    const int scale = qMax(1, output.scale);
    // A layout in device pixels (GNOME's default: the layout size is the native one) says
    // nothing of the scale.
    const QSize native = nativeSize(output);
    return !layout.isEmpty() && layout != native && native != layout * scale;
}

qreal screenDeviceRatio(qreal ratio, const OutputReport* report, bool deviceBuffers) {
    if (deviceBuffers && report && fractionalScale(*report) && layoutRect(*report).width() > 0)
        return qreal(nativeSize(*report).width()) / layoutRect(*report).width();
    return ratio;
}

QSize screenDeviceSize(QSize logical, qreal ratio, const OutputReport* report, bool deviceBuffers) {
    if (report && layoutRect(*report).size() == nativeSize(*report))
        return nativeSize(*report);
    if (deviceBuffers && report && fractionalScale(*report))
        return nativeSize(*report);
    return {qRound(logical.width() * ratio), qRound(logical.height() * ratio)};
}

QList<QRect> areasOnPicture(const QRect& extent, QSize picture, const QList<QRect>& layout) {
    QList<QRect> areas;
    // The result is then empty instead of one area per rectangle, and onPicture never divides by
    // zero.
    if (extent.isEmpty())
        return areas;
    for (const QRect& rect : layout) {
        const int left = onPicture(rect.left(), extent.left(), picture.width(), extent.width());
        const int top = onPicture(rect.top(), extent.top(), picture.height(), extent.height());
        // Left plus width, since QRect::right() is one less. A neighbour starting there passes the
        // same number through the same rounding, so both get the same edge.
        const int right =
            onPicture(rect.left() + rect.width(), extent.left(), picture.width(), extent.width());
        const int bottom =
            onPicture(rect.top() + rect.height(), extent.top(), picture.height(), extent.height());
        // This constructor takes inclusive corners, hence the -1.
        areas.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    return areas;
}

QImage toNativeSize(const QImage& cut, QSize native) {
    // The block functions read rows as QRgb, so the format must be settled first.
    QImage picture =
        cut.format() == QImage::Format_RGB32 ? cut : cut.convertToFormat(QImage::Format_RGB32);
    // A null picture or an empty target is handed back unscaled, so the result need not have the
    // native size.
    if (picture.size() == native || picture.isNull() || native.isEmpty())
        return picture;
    // Both axes must divide evenly: 3840x2160 to 1920x1080 gives 2 and 2, while 2560x1440 gives 0
    // here and again for enlarging, and ends in the smooth scaling.
    const int reduceX = wholeFactor(picture.width(), native.width());
    const int reduceY = wholeFactor(picture.height(), native.height());
    if (reduceX > 0 && reduceY > 0)
        return meanOfBlocks(picture, reduceX, reduceY);
    const int enlargeX = wholeFactor(native.width(), picture.width());
    const int enlargeY = wholeFactor(native.height(), picture.height());
    if (enlargeX > 0 && enlargeY > 0)
        return repeatPixels(picture, enlargeX, enlargeY);
    return picture.scaled(native, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace duskell
