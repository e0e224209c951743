#include "MissingGlyphs.h"

#include "PlacedGlyphs.h"
#include "UprightFallback.h"
#include "VisibleMessage.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace duskell {
namespace {

// The advice quotes at most this many of the characters, each with at most this many code
// points (a letter and a few of its marks).
constexpr qsizetype AdviceCharacters = 8;
constexpr qsizetype AdviceCodePoints = 4;

bool inRange(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

QString packageFor(const QString& character) {
    const QList<uint> codes = character.toUcs4();
    const auto any = [&](auto test) {
        return std::any_of(codes.begin(), codes.end(), test);
    };
    if (any([](char32_t c) {
            return inRange(c, 0x1F000, 0x1FAFF) || inRange(c, 0x2600, 0x27BF) || c == 0xFE0F;
        }))
        return QStringLiteral("fonts-noto-color-emoji");
    const char32_t c = codes.isEmpty() ? 0 : codes.front();
    if (inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xAC00, 0xD7AF))
        return QStringLiteral("fonts-noto-cjk"); // Hangul
    if (inRange(c, 0x3000, 0x30FF) || inRange(c, 0x31F0, 0x31FF) || inRange(c, 0x4E00, 0x9FFF) ||
        inRange(c, 0xFF00, 0xFFEF))
        return QStringLiteral("fonts-ipafont-gothic"); // kana, kanji, Japanese punctuation
    if (inRange(c, 0x2E80, 0x2FFF) || inRange(c, 0x3100, 0x9FFF) || inRange(c, 0x20000, 0x3FFFF))
        return QStringLiteral("fonts-noto-cjk"); // other CJK
    if (c < 0x80)
        return QStringLiteral("fonts-kouzan-mouhitsu"); // the brush face draws ASCII
    if (c < 0x2E80)
        return QStringLiteral("fonts-dejavu-core");
    return QStringLiteral("fonts-noto-core");
}

// Whether no face at all is installed: Qt then still names its generic families (Sans Serif,
// Serif, Monospace), and draws each of them with boxes of its own making, a face without a
// character map.
bool noFontInstalled() {
    const QStringList families = QFontDatabase::families();
    return std::none_of(families.begin(), families.end(), [](const QString& family) {
        return !QRawFont::fromFont(QFont(family)).fontTable("cmap").isEmpty();
    });
}

} // namespace

bool drawsNothing(QStringView character) {
    const QChar::Category category = character.front().category();
    return character.front().isSpace() || category == QChar::Other_Control ||
           category == QChar::Other_Format;
}

// Whether a character of `text` comes out as the empty box (glyph 0, where no face has it), or
// as nothing at all (a face that claims it without an outline), beyond the blanks `text` has.
bool hasMissingGlyph(const QString& text, const QFont& font) {
    const std::vector<PlacedGlyph> glyphs = placeGlyphs(text, font);
    const auto blank = [](const PlacedGlyph& glyph) {
        return glyph.pixels.isEmpty();
    };
    const auto blanks = std::count_if(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
    return std::any_of(glyphs.begin(), glyphs.end(),
                       [](const PlacedGlyph& glyph) { return glyph.index == 0; }) ||
           std::count_if(glyphs.begin(), glyphs.end(), blank) > blanks;
}

QStringList charactersWithoutGlyph(const QString& whole, const QFont& font) {
    QStringList missing;
    // Only what a message step would draw: a long message is cut where no screen shows more.
    VisibleMessage visible;
    visible.take(whole);
    const QString& text = visible.drawn();
    // With no font at all, Qt draws every character as a box of its own making.
    const bool noFont = noFontInstalled();
    if (!noFont && !hasMissingGlyph(text, font))
        return missing; // the usual case: one layout of the whole text
    // What an italic font lacks is drawn upright where an upright face has it.
    UprightFallback upright(font);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        const QString character = text.sliced(start, end - start);
        start = end;
        if (!drawsNothing(character) && !missing.contains(character) &&
            (noFont || (hasMissingGlyph(character, font) && upright.ranges(character).isEmpty())))
            missing.append(character);
    }
    return missing;
}

QStringList fontPackagesFor(const QStringList& characters) {
    QStringList packages;
    for (const QString& character : characters) {
        const QString package = packageFor(character);
        if (!packages.contains(package))
            packages.append(package);
    }
    return packages;
}

QString missingFontAdvice(const QStringList& missing) {
    if (missing.isEmpty())
        return {};
    const QStringList packages = fontPackagesFor(missing);
    const QString install =
        QStringLiteral("install %1 %2 (for example: sudo apt-get install %3)")
            .arg(packages.size() == 1 ? QStringLiteral("the package")
                                      : QStringLiteral("the packages"),
                 packages.join(QStringLiteral(" and ")), packages.join(QLatin1Char(' ')));
    if (noFontInstalled())
        return QStringLiteral("no font is installed at all, so every letter would show as an "
                              "empty box; ") +
               install;
    // A few characters, each with a few of its marks: enough to recognise, never a whole
    // line of them.
    QStringList quoted;
    for (const QString& character :
         missing.first(std::min<qsizetype>(missing.size(), AdviceCharacters))) {
        const QList<uint> codes = character.toUcs4();
        quoted.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()),
                                        std::min<qsizetype>(codes.size(), AdviceCodePoints)));
    }
    if (missing.size() > AdviceCharacters)
        quoted.append(QStringLiteral("and %1 more").arg(missing.size() - AdviceCharacters));
    return QStringLiteral("no installed font can draw %1, which would show as empty boxes; %2")
        .arg(quoted.join(QLatin1Char(' ')), install);
}

} // namespace duskell
