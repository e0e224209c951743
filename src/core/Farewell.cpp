#include "Farewell.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

namespace duskell {
namespace {

// The ticks a character takes: what its Shift-JIS form would, one byte for ASCII and half-width
// katakana, two for every other character (also those Shift-JIS does not have).
int ticksOf(QStringView character) {
    if (character.size() == 1) {
        const char16_t c = character.front().unicode();
        if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F))
            return 1;
    }
    return 2;
}

} // namespace

Farewell::Farewell(Text cp932) : cp932_(std::move(cp932)) {}

Farewell Farewell::fromUnicode(const QString& text) {
    if (std::optional<Text> bytes = encodeCp932Exactly(text))
        return Farewell(std::move(*bytes));
    Farewell farewell;
    farewell.unicode_ = true;
    farewell.text_ = text;
    // Grapheme clusters: a letter and its combining accents, or an emoji sequence, never split.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    int ticks = 0;
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        ticks += ticksOf(QStringView(text).sliced(start, end - start));
        farewell.characters_.append({end, ticks});
        start = end;
    }
    return farewell;
}

int Farewell::ticks() const {
    if (!unicode_)
        return static_cast<int>(cp932_.size());
    return characters_.isEmpty() ? 0 : characters_.last().ticks;
}

QString Farewell::shown(int ticks) const {
    if (!unicode_)
        return decodeCp932(cp932_.left(std::max(ticks, 0)));
    // The characters whose last tick has come.
    const auto after = std::upper_bound(characters_.begin(), characters_.end(), ticks,
                                        [](int t, const Character& c) { return t < c.ticks; });
    return after == characters_.begin() ? QString() : text_.left(std::prev(after)->end);
}

QString Farewell::text() const {
    return unicode_ ? text_ : decodeCp932(cp932_);
}

} // namespace duskell
