#pragma once
// Characters no installed font can draw, and the Debian package that would draw them.
#include <QFont>
#include <QString>
#include <QStringList>

namespace duskell {

// Whether `character` (a letter with its marks) is one that draws nothing: blanks, controls.
bool drawsNothing(QStringView character);

// Whether a character of `text` comes out as the empty box (glyph 0, where no face has it), or
// as nothing at all (a face that claims it without an outline), beyond the blanks `text` has.
bool hasMissingGlyph(const QString& text, const QFont& font);

// The characters of `text` (letters with their accents, emoji sequences) that `font`, with
// every fallback face Qt finds on the system, can only draw as an empty box; each once, in
// order. Blanks and control characters draw nothing and never count.
QStringList charactersWithoutGlyph(const QString& text, const QFont& font);

// The Debian packages whose fonts draw `characters`, each once, in order: the brush face
// (fonts-kouzan-mouhitsu) for ASCII, fonts-ipafont-gothic for Japanese,
// fonts-noto-cjk for Korean and other CJK, fonts-noto-color-emoji for emoji,
// fonts-dejavu-core for other European letters and symbols, and fonts-noto-core for the rest.
QStringList fontPackagesFor(const QStringList& characters);

// One line for standard error naming the `missing` characters (charactersWithoutGlyph) and
// the package to install (without "duskell: " and the line end); empty when none is missing.
QString missingFontAdvice(const QStringList& missing);

} // namespace duskell
