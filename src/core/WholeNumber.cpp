#include "WholeNumber.h"

#include <cstdint>

namespace duskell {
namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

int readWholeNumber(std::string_view s, int fallback) {
    const std::size_t end = s.size();
    std::size_t i = 0;
    while (i < end && (s[i] == ' ' || s[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < end && s[i] == '$') {
        hex = true;
        i += 1;
    } else if (i + 1 < end && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < end && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        i += 1;
    }
    if (i == end) {
        return fallback; // no digits at all
    }

    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the accepted range,
    // so that any number of digits is safe.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const int base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit = hexDigitValue(s[i]);
        if (digit < 0 || digit >= base) {
            return fallback; // anything after the digits, blanks included, makes it unreadable
        }
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) {
            return fallback;
        }
    }

    // Hexadecimal wraps into the signed range: the 32 bits are taken as they are.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<int>(bits);
}

} // namespace duskell
