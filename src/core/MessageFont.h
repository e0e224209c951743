#pragma once
// The font the farewell message is drawn in.
#include <QFont>
#include <QStringList>

namespace duskell {

// The character height in device pixels: 96 at 96 dots per inch, scaled by
// `deviceDotsPerInch` / 96 and rounded to the nearest integer.
int messageFontPixelHeight(double deviceDotsPerInch);

// The faces asked for, best first: the designed calligraphic face, then free calligraphic
// Japanese faces from Debian, then any Japanese face.
QStringList messageFontFamilies();

// The same for drawing `text`: the faces in the order above, except that a face that draws
// more of the text's characters goes before one that draws fewer. A face draws a character
// when it has an outline for it: the brush faces claim many characters (é, ß, Greek, Cyrillic,
// a good part of the kanji) that they draw as nothing at all, and Qt asks no later face for a
// character the first one claims.
QStringList messageFontFamilies(const QString& text);

// Italic, the families above (for `text`), `pixelHeight` pixels from the top of the em to its
// bottom.
QFont messageFont(int pixelHeight, const QString& text = QString());

} // namespace duskell
