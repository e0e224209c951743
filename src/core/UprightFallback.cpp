/*
 * Lists the stretches of a text that a slanted font cannot draw but its upright form can, as
 * format ranges for the layout. The text is walked one grapheme at a time, and each grapheme's
 * answer is cached so that later calls skip the glyph tests.
 */
#include "UprightFallback.h"

#include "MissingGlyphs.h"

#include <QTextBoundaryFinder>

namespace duskell {

UprightFallback::UprightFallback(const QFont& font) : font_(font), upright_(font) {
    upright_.setItalic(false);
    upright_.setStyle(QFont::StyleNormal);
}

bool UprightFallback::needsUpright(const QString& character) {
    const auto known = known_.constFind(character);
    if (known != known_.constEnd())
        return *known;
    // A character that both faces lack keeps the slanted font.
    const bool upright = hasMissingGlyph(character, font_) && !hasMissingGlyph(character, upright_);
    known_.insert(character, upright);
    return upright;
}

FontRanges UprightFallback::ranges(const QString& text) {
    FontRanges ranges;
    if (font_.style() == QFont::StyleNormal || text.isEmpty())
        return ranges;
    QTextCharFormat format;
    format.setFont(upright_);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        const QString character = text.sliced(start, end - start);
        if (!drawsNothing(character) && needsUpright(character)) {
            // Joins only ranges that touch: upright characters at 0 to 2 and 2 to 3 become start
            // 0, length 3.
            if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == start)
                ranges.last().length += int(end - start);
            else
                ranges.append({int(start), int(end - start), format});
        }
        start = end;
    }
    return ranges;
}

} // namespace duskell
