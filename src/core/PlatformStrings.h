#pragma once
// Small string helpers with the semantics the program's command line and settings rely on.
#include "Text.h"

namespace duskell {

// Reads the whole of `s` as a 32-bit signed integer, or answers `fallback`, by the rule of
// readWholeNumber() (WholeNumber.h).
int strToIntDef(const Text& s, int fallback);

// Removes bytes up to 0x20 (blanks and control characters) from both ends.
Text trimBlanks(const Text& s);

// The running executable's path, from /proc/self/exe, as the bytes the file system holds (not
// necessarily UTF-8). Throws std::runtime_error when the link cannot be read.
Text executablePath();

// The directory of executablePath(), ending in '/'.
Text executableDirectory();

} // namespace duskell
