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

// Italic, the families above, `pixelHeight` pixels from the top of the em to its bottom.
QFont messageFont(int pixelHeight);

} // namespace duskell
