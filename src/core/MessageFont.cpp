#include "MessageFont.h"

#include "BuiltInTexts.h"

#include <cmath>

namespace duskell {

namespace {
constexpr int DesignPixelHeight = 96; // the message font's height at the design resolution
constexpr double DesignDotsPerInch = 96.0;
} // namespace

int messageFontPixelHeight(double deviceDotsPerInch) {
    if (!(deviceDotsPerInch > 0.0)) {
        return DesignPixelHeight; // a screen that reports no resolution: keep the design size
    }
    return static_cast<int>(std::lround(DesignPixelHeight * deviceDotsPerInch / DesignDotsPerInch));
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

QFont messageFont(int pixelHeight) {
    QFont font;
    // Families, not one family: a character missing from one face is taken from the next.
    font.setFamilies(messageFontFamilies());
    font.setItalic(true);
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace duskell
