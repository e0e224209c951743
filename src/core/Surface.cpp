#include "Surface.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace duskell {
namespace {

constexpr QRgb Opaque = 0xFF000000;
constexpr QRgb Black = 0xFF000000;

// The eight pattern pixels of one scan line, for a run that starts at a multiple of 8.
struct RowMask {
    alignas(32) QRgb pixels[8];
    bool allBlack() const {
        return std::all_of(std::begin(pixels), std::end(pixels), [](QRgb p) { return p == Black; });
    }
    // Whether ANDing with this row changes nothing on a line already ANDed with `merged`.
    bool clearsNothingBeyond(const QRgb* merged) const {
        for (int k = 0; k < 8; ++k) {
            if ((merged[k] & ~pixels[k]) != 0) {
                return false;
            }
        }
        return true;
    }
};

RowMask patternRow(const Pattern& pattern, int y) {
    RowMask mask;
    for (int k = 0; k < 8; ++k) {
        mask.pixels[k] = pattern.at(k, y) | Opaque;
    }
    return mask;
}

// Walks whole 8-pixel tiles with a fixed inner count, which GCC vectorises at -O3; the
// cut-off tile at the end of the line is done pixel by pixel. A screen's worth of lines fits
// in a large cache, where the width of the vectors counts: a processor with AVX2 gets a build
// of its own, picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void andRowInPlace(QRgb* __restrict row, int width, const RowMask& rowMask) {
    QRgb mask[8];
    std::copy(std::begin(rowMask.pixels), std::end(rowMask.pixels), mask);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        for (int k = 0; k < 8; ++k) {
            row[x + k] &= mask[k];
        }
    }
    for (int k = 0; x < width; ++x, ++k) {
        row[x] &= mask[k];
    }
}

QRgb* pixelAt(QImage& image, int x, int y) {
    return reinterpret_cast<QRgb*>(image.bits() + y * image.bytesPerLine()) + x;
}

const QRgb* pixelAt(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constBits() + y * image.bytesPerLine()) + x;
}

// A plain copy of `src` onto `dst` with its top-left at (x, y), clipped to `dst`.
void copyImage(QImage& dst, int x, int y, const QImage& src) {
    const QRect area = QRect(x, y, src.width(), src.height()).intersected(dst.rect());
    if (area.isEmpty()) {
        return;
    }
    dst.detach();
    if (area == dst.rect() && src.size() == dst.size() &&
        src.bytesPerLine() == dst.bytesPerLine()) {
        std::memcpy(dst.bits(), src.constBits(), static_cast<size_t>(dst.sizeInBytes()));
        return;
    }
    for (int line = area.top(); line <= area.bottom(); ++line) {
        std::memcpy(pixelAt(dst, area.left(), line), pixelAt(src, area.left() - x, line - y),
                    static_cast<size_t>(area.width()) * sizeof(QRgb));
    }
}

} // namespace

void Surface::setSize(int width, int height) {
    forgetMerges();
    if (width <= 0 || height <= 0) {
        image_ = QImage();
        return;
    }
    image_ = QImage(width, height, QImage::Format_RGB32);
    if (image_.isNull()) {
        throw std::runtime_error("Cannot make a " + std::to_string(width) + "x" +
                                 std::to_string(height) +
                                 " picture of the screen: out of memory. Close other programs "
                                 "and try again.");
    }
    image_.fill(Black);
}

void Surface::setBrushColor(QRgb color) {
    brushColor_ = color | Opaque;
    brushPattern_.reset();
}

void Surface::setBrushPattern(const Pattern& pattern) {
    brushPattern_ = pattern;
}

void Surface::fillRect(const QRect& rect) {
    forgetMerges();
    const QRect area = rect.intersected(image_.rect());
    if (area.isEmpty()) {
        return;
    }
    image_.detach();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::fill_n(pixelAt(image_, area.left(), y), area.width(), brushColor_);
    }
}

void Surface::assign(const Surface& other) {
    image_ = other.image_; // shared until one of the two is drawn on, then copied
    merged_ = other.merged_;
}

void Surface::assign(const QImage& picture) {
    forgetMerges();
    image_ = picture.convertToFormat(QImage::Format_RGB32);
}

void Surface::placeOnBlack(QSize size, QImage scene) {
    if (scene.size() == size) {
        assign(scene);
        return;
    }
    Surface picture;
    picture.assign(scene);
    scene = QImage();
    setSize(size.width(), size.height());
    copyImage(image_, 0, 0, picture.image_);
}

void Surface::draw(int x, int y, const Surface& source) {
    if (&source != this && copyMode_ == CopyMode::SrcCopy) {
        forgetMerges();
        copyImage(image_, x, y, source.image_);
        return;
    }
    if (&source != this || x != 0 || y != 0 || copyMode_ != CopyMode::MergeCopy || !brushPattern_) {
        throw std::logic_error("Surface::draw: only a plain copy of another Surface, or a "
                               "merge copy of a Surface onto itself at (0, 0) with a pattern "
                               "brush, is drawn");
    }
    // The darkening step: every pixel ANDed with the pattern, in place, a scan line at a time.
    // Lines whose pattern row would change nothing stay as they are (an all-white row, or one
    // whose black pixels are black there already); all-black ones are a plain fill.
    RowMask masks[8];
    bool due[8];
    bool anyDue = false;
    for (int row = 0; row < 8; ++row) {
        masks[row] = patternRow(*brushPattern_, row);
        QRgb* merged = merged_.data() + row * 8;
        due[row] = !masks[row].clearsNothingBeyond(merged);
        anyDue = anyDue || due[row];
        for (int k = 0; k < 8; ++k) {
            merged[k] &= masks[row].pixels[k];
        }
    }
    if (!anyDue || image_.isNull()) {
        return;
    }
    image_.detach();
    for (int line = 0; line < height(); ++line) {
        const RowMask& mask = masks[line & 7];
        if (!due[line & 7]) {
            continue;
        }
        QRgb* pixels = pixelAt(image_, 0, line);
        if (mask.allBlack()) {
            std::fill_n(pixels, width(), Black);
        } else {
            andRowInPlace(pixels, width(), mask);
        }
    }
}

void Surface::copyArea(const QRect& area, const Surface& source) {
    forgetMerges();
    const QRect clipped = area.intersected(image_.rect()).intersected(source.image_.rect());
    if (clipped.isEmpty()) {
        return;
    }
    if (clipped == image_.rect() && source.image_.size() == image_.size()) {
        copyImage(image_, 0, 0, source.image_);
        return;
    }
    image_.detach();
    for (int line = clipped.top(); line <= clipped.bottom(); ++line) {
        std::memcpy(pixelAt(image_, clipped.left(), line),
                    pixelAt(source.image_, clipped.left(), line),
                    static_cast<size_t>(clipped.width()) * sizeof(QRgb));
    }
}

void Surface::stretchDraw(const QRect& target, const QImage& picture) {
    forgetMerges();
    if (target.isEmpty() || picture.isNull()) {
        return;
    }
    // Nearest pixel, no smoothing: the picture's own pixels, only repeated or left out. Each
    // target pixel takes the source pixel under its centre; Qt's own fast scaling is off by
    // one pixel here and there, which would show as a seam in the picture.
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage stretched(target.size(), QImage::Format_RGB32);
    const qint64 sw = source.width(), sh = source.height();
    const qint64 dw = target.width(), dh = target.height();
    std::vector<int> columns(static_cast<std::size_t>(dw));
    for (qint64 x = 0; x < dw; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>((2 * x + 1) * sw / (2 * dw));
    for (qint64 y = 0; y < dh; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(
            source.constScanLine(static_cast<int>((2 * y + 1) * sh / (2 * dh))));
        auto* out = reinterpret_cast<QRgb*>(stretched.scanLine(static_cast<int>(y)));
        for (qint64 x = 0; x < dw; ++x)
            out[x] = in[columns[static_cast<std::size_t>(x)]];
    }
    copyImage(image_, target.left(), target.top(), stretched);
}

QRect Surface::textOut(int x, int y, const QString& text, const FontRanges& ranges) {
    return drawText(x, y, text, nullptr, ranges);
}

void Surface::textOut(int x, int y, const QString& text, const QRect& clip,
                      const FontRanges& ranges) {
    if (!clip.intersects(image_.rect())) {
        return;
    }
    drawText(x, y, text, &clip, ranges);
}

QRect Surface::drawText(int x, int y, const QString& text, const QRect* clip,
                        const FontRanges& ranges) {
    forgetMerges();
    if (text.isEmpty() || image_.isNull()) {
        return {};
    }
    QPainter painter(&image_);
    if (clip) {
        painter.setClipRect(*clip);
    }
    painter.setFont(font_);
    const QFontMetrics metrics = painter.fontMetrics();
    // Opaque background: the text's advance by the line height, in the brush colour.
    const QRect background(x, y, metrics.horizontalAdvance(text), metrics.height());
    painter.fillRect(background, QColor::fromRgb(brushColor_));
    painter.setPen(QColor::fromRgb(fontColor_));
    const QPoint baseline(x, y + metrics.ascent());
    QRect ink = metrics.boundingRect(text).translated(baseline);
    if (ranges.isEmpty()) {
        painter.drawText(baseline, text);
    } else {
        // Laid out as placeGlyphs lays it out, the baseline where drawText puts it.
        QTextLayout layout(text, font_);
        layout.setFormats(ranges);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QPointF top(baseline.x(), baseline.y() - line.ascent());
        layout.draw(&painter, top);
        ink |= line.naturalTextRect().translated(top).toAlignedRect();
    }
    // Brush strokes, slanted letters and smoothed edges may reach past the box and even past
    // the ink bounds the font reports: half a line of room on every side covers them.
    const int room = metrics.height() / 8 + 2;
    return background.united(ink).adjusted(-room, -room, room, room).intersected(image_.rect());
}

void Surface::forgetMerges() {
    merged_ = allWhite();
}

} // namespace duskell
