#pragma once
// Small string helpers with the semantics the program's command line and settings rely on.
#include "Text.h"

namespace duskell {

// Reads the whole of `s` as a 32-bit signed integer, or answers `fallback`.
// Accepted: leading blanks (space, tab), an optional '+' or '-', then decimal digits, or
// hexadecimal digits after '$', "0x", "0X", 'x' or 'X'. Nothing may follow the digits
// (no trailing blanks). Decimal outside the 32-bit signed range is unreadable; hexadecimal
// accepts up to FFFFFFFF and wraps into the signed range (so "$FFFFFFFF" is -1).
int strToIntDef(const Text& s, int fallback);

// Removes bytes up to 0x20 (blanks and control characters) from both ends.
Text trimBlanks(const Text& s);

// The running executable's path, from /proc/self/exe, as the bytes the file system holds (not
// necessarily UTF-8). Throws std::runtime_error when the link cannot be read.
Text executablePath();

// The directory of executablePath(), ending in '/'.
Text executableDirectory();

} // namespace duskell
