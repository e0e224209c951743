#pragma once
// Where the glyphs of one line of text stand, and which pixels each of them may touch.
#include <QFont>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <vector>

namespace duskell {

struct PlacedGlyph {
    QRawFont font;    // the face the glyph comes from (a fallback face for some characters)
    quint32 index;    // the glyph in that face
    QPointF position; // its origin, from the top-left corner of the line's character cell
    QRect pixels;     // every pixel its outline may cover, from the same corner
    size_t outline;   // a fingerprint of the outline: the face's state can shift it
};

// Parts of a line drawn in another font than the line's own (characters its face lacks, taken
// from an upright face that has them). Empty for most lines.
using FontRanges = QList<QTextLayout::FormatRange>;

// The glyphs `text` is drawn with in `font` (with `ranges` in theirs) as one line, in drawing
// order.
std::vector<PlacedGlyph> placeGlyphs(const QString& text, const QFont& font,
                                     const FontRanges& ranges = {});

// The pixels where two drawings of a line may differ: those of every glyph that stands in one
// of them and not, in the same face at the same place with the same outline, in the other.
// Everywhere else a pixel is covered by the same outlines in both, so it comes out the same.
QRect differingPixels(const std::vector<PlacedGlyph>& before,
                      const std::vector<PlacedGlyph>& after);

// Every pixel any of the glyphs may touch.
QRect inkPixels(const std::vector<PlacedGlyph>& glyphs);

} // namespace duskell
