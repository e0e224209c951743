#include "MessageFont.h"

#include "BuiltInTexts.h"
#include "Tunables.h"

#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>

namespace duskell {

namespace {
constexpr double DesignDotsPerInch = 96.0;
} // namespace

int messageFontPixelHeight(double deviceDotsPerInch) {
    if (!(deviceDotsPerInch > 0.0)) {
        return MessageDesignPixelHeight; // a screen that reports no resolution: keep the design
                                         // size
    }
    return static_cast<int>(
        std::lround(MessageDesignPixelHeight * deviceDotsPerInch / DesignDotsPerInch));
}

QStringList messageFontFamilies() {
    return {
        // The face the message was designed in, where someone has it installed.
        decodeCp932(texts::messageFontFace()),
        // Debian's free brush faces (fonts-kouzan-mouhitsu). Both cover Latin, kana and kanji.
        // The third face of the package, KouzanBrushFontSousyo, is left out: it claims the
        // full-width "！" of the default messages but draws nothing for it, so a fallback
        // after it would never be asked.
        QStringLiteral("KouzanBrushFontGyousyo"),
        QStringLiteral("KouzanBrushFont"),
        // Any Japanese face.
        QStringLiteral("IPAPGothic"),
        QStringLiteral("IPAGothic"),
        QStringLiteral("Noto Sans CJK JP"),
    };
}

namespace {

// How many of `characters` the installed face `family` draws with an outline of its own.
int charactersDrawn(const QString& family, const QSet<char32_t>& characters) {
    if (!QFontDatabase::hasFamily(family))
        return 0;
    QFont font(family);
    font.setPixelSize(48);
    const QRawFont face = QRawFont::fromFont(font);
    int drawn = 0;
    for (const char32_t c : characters) {
        if (!face.supportsCharacter(c))
            continue;
        const QList<quint32> glyphs = face.glyphIndexesForString(QString::fromUcs4(&c, 1));
        drawn += !glyphs.isEmpty() && !face.pathForGlyph(glyphs.front()).isEmpty();
    }
    return drawn;
}

} // namespace

QStringList messageFontFamilies(const QString& text) {
    QStringList families = messageFontFamilies();
    QSet<char32_t> characters;
    for (const char32_t c : text.toUcs4())
        if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control)
            characters.insert(c);
    if (characters.isEmpty())
        return families;
    std::vector<std::pair<int, QString>> ranked;
    bool allDrawn = false; // by a face before: no later one can go before that one
    for (const QString& family : families) {
        const int drawn = allDrawn ? 0 : charactersDrawn(family, characters);
        allDrawn = allDrawn || drawn == characters.size();
        ranked.emplace_back(-drawn, family);
    }
    // Most drawn first; among equals, the order above.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    families.clear();
    for (const auto& [drawn, family] : ranked)
        families.append(family);
    return families;
}

QFont messageFont(int pixelHeight, const QString& text) {
    QFont font;
    // Families, not one family: a character missing from one face is taken from the next.
    font.setFamilies(messageFontFamilies(text));
    font.setItalic(true);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace duskell
