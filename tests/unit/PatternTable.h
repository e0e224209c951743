#pragma once
// The eight darkening patterns as the table res/brushes/patterns.txt spells them: the tests'
// own reading of what each pattern is, independent of the program's bitmaps and decoder.
#include <QByteArray>
#include <array>

namespace duskell::testing {

// Rows top to bottom, each 8 characters: '#' black, '.' white. Fails the process with a message
// when the table cannot be read or is malformed.
using PatternRows = std::array<QByteArray, 8>;
const std::array<PatternRows, 8>& patternTable();

// Whether pattern `index` keeps the colour of pixel (x, y) of a Surface (white there), the
// pattern tiled from the Surface's top-left corner.
bool patternKeeps(int index, int x, int y);

} // namespace duskell::testing
