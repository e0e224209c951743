#include "PlacedGlyphs.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace duskell {
namespace {

// Smoothing reaches one pixel past the outline's own bounds; one more allows for rounding
// between the layout here and the one the painter makes.
constexpr int EdgeRoom = 2;

// Qt takes a large glyph's outline from the face's hinted outline at its design size, and the
// face keeps state between uses: after it served another size, the same glyph can come out
// shifted by a fraction of a pixel (seen with the brush faces).
size_t fingerprint(const QPainterPath& path) {
    size_t seed = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        seed = qHashMulti(seed, element.x, element.y, int(element.type));
    }
    return seed;
}

PlacedGlyph place(const QRawFont& font, quint32 index, QPointF position) {
    const QPainterPath path = font.pathForGlyph(index);
    const QRectF outline = path.controlPointRect();
    PlacedGlyph glyph{font, index, position, {}, fingerprint(path)};
    if (outline.isEmpty()) {
        return glyph; // a space: no ink
    }
    const QRectF placed = outline.translated(position);
    const int left = static_cast<int>(std::floor(placed.left())) - EdgeRoom;
    const int top = static_cast<int>(std::floor(placed.top())) - EdgeRoom;
    const int right = static_cast<int>(std::ceil(placed.right())) + EdgeRoom;
    const int bottom = static_cast<int>(std::ceil(placed.bottom())) + EdgeRoom;
    glyph.pixels = QRect(QPoint(left, top), QPoint(right, bottom));
    return glyph;
}

bool samePlace(const PlacedGlyph& a, const PlacedGlyph& b) {
    return a.index == b.index && a.position == b.position && a.outline == b.outline &&
           a.font == b.font;
}

// The pixels of the glyphs in `glyphs` that have no twin in `others`.
QRect unmatched(const std::vector<PlacedGlyph>& glyphs, const std::vector<PlacedGlyph>& others) {
    QRect area;
    for (const PlacedGlyph& glyph : glyphs) {
        const bool twin = std::any_of(others.begin(), others.end(), [&](const PlacedGlyph& other) {
            return samePlace(glyph, other);
        });
        if (!twin) {
            area |= glyph.pixels;
        }
    }
    return area;
}

} // namespace

std::vector<PlacedGlyph> placeGlyphs(const QString& text, const QFont& font) {
    std::vector<PlacedGlyph> placed;
    if (text.isEmpty()) {
        return placed;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    // The layout puts the baseline at the line's ascent; the painter puts it the font's
    // ascent, rounded to a whole pixel, below the top of the cell.
    const QPointF toPainter(0, QFontMetrics(font).ascent() - line.ascent());
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            placed.push_back(place(face, indexes[i], positions[i] + toPainter));
        }
    }
    return placed;
}

QRect differingPixels(const std::vector<PlacedGlyph>& before,
                      const std::vector<PlacedGlyph>& after) {
    return unmatched(before, after) | unmatched(after, before);
}

QRect inkPixels(const std::vector<PlacedGlyph>& glyphs) {
    QRect area;
    for (const PlacedGlyph& glyph : glyphs) {
        area |= glyph.pixels;
    }
    return area;
}

} // namespace duskell
