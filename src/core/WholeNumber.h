#pragma once
// A whole number as the program reads it from a mode argument or a settings value. Plain C++:
// the start-up front, which runs before any toolkit library is loaded, reads by the same rule.
#include <string_view>

namespace duskell {

// `s` as a whole number, or `fallback` when it is not one. Accepted: leading blanks (space,
// tab), an optional '+' or '-', then decimal digits, or hexadecimal digits after '$', "0x",
// "0X", 'x' or 'X'. Nothing may follow the digits (no trailing blanks). Decimal outside the
// 32-bit signed range is unreadable; hexadecimal accepts up to FFFFFFFF and wraps into the
// signed range (so "$FFFFFFFF" is -1).
int readWholeNumber(std::string_view s, int fallback);

} // namespace duskell
