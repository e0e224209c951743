#include "PlacedGlyphs.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <unordered_set>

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

// A glyph's outline once: its bounds and fingerprint. A line repeats its letters, and a long
// one repeats them many times; the face's state does not change within one line's placing.
struct Outline {
    QRectF bounds;
    size_t fingerprint;
};

PlacedGlyph place(const QRawFont& font, quint32 index, QPointF position, const Outline& outline) {
    PlacedGlyph glyph{font, index, position, {}, outline.fingerprint};
    if (outline.bounds.isEmpty()) {
        return glyph; // a space: no ink
    }
    const QRectF placed = outline.bounds.translated(position);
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

struct SamePlaceHash {
    size_t operator()(const PlacedGlyph* glyph) const {
        return qHashMulti(0, glyph->index, glyph->position.x(), glyph->position.y(),
                          glyph->outline);
    }
};
struct SamePlaceEqual {
    bool operator()(const PlacedGlyph* a, const PlacedGlyph* b) const { return samePlace(*a, *b); }
};

// The pixels of the glyphs in `glyphs` that have no twin in `others`: one look-up each, so
// that a long line costs in proportion to its glyphs, never to their square.
QRect unmatched(const std::vector<PlacedGlyph>& glyphs, const std::vector<PlacedGlyph>& others) {
    std::unordered_set<const PlacedGlyph*, SamePlaceHash, SamePlaceEqual> twins;
    twins.reserve(others.size());
    for (const PlacedGlyph& other : others)
        twins.insert(&other);
    QRect area;
    for (const PlacedGlyph& glyph : glyphs) {
        if (!twins.contains(&glyph)) {
            area |= glyph.pixels;
        }
    }
    return area;
}

} // namespace

std::vector<PlacedGlyph> placeGlyphs(const QString& text, const QFont& font,
                                     const FontRanges& ranges) {
    std::vector<PlacedGlyph> placed;
    if (text.isEmpty()) {
        return placed;
    }
    QTextLayout layout(text, font);
    layout.setFormats(ranges);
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
        QHash<quint32, Outline> outlines;
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            auto known = outlines.find(indexes[i]);
            if (known == outlines.end()) {
                const QPainterPath path = face.pathForGlyph(indexes[i]);
                known = outlines.insert(indexes[i], {path.controlPointRect(), fingerprint(path)});
            }
            placed.push_back(place(face, indexes[i], positions[i] + toPainter, *known));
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
