#pragma once
// The eight 8x8 darkening patterns, kept as 136-byte device-independent bitmaps
// (BRUSH0..BRUSH7 in the resources) and decoded into colours for the fade.
#include "Text.h"

#include <QRgb>
#include <array>

namespace duskell {

struct Pattern {
    // pixels[row * 8 + column], row 0 at the top, as 0xFFRRGGBB.
    std::array<QRgb, 64> pixels{};
    QRgb at(int x, int y) const { return pixels[(y & 7) * 8 + (x & 7)]; }
};

constexpr int PatternCount = 8;

// Decodes an 8x8, 4-bit, uncompressed, bottom-up bitmap with a 40-byte info header and a
// 16-entry palette. Throws std::runtime_error when the bytes are not such a bitmap.
Pattern decodePatternBitmap(const Text& dib);

// The resource bytes of BRUSH<index> (0..7). Throws std::runtime_error when missing.
Text patternResource(int index);

// Decoded BRUSH0..BRUSH7, in index order.
std::array<Pattern, PatternCount> loadPatterns();

} // namespace duskell
