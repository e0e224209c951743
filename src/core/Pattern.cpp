/*
 * Turns the built-in brush resources into arrays of 64 colours. loadPatterns walks the indexes in
 * order, patternResource fetches the bytes of one brush, and decodePatternBitmap checks the header
 * before it reads the palette and the pixels. Failures travel as exceptions: a decoding error is
 * caught and thrown again with the brush's name in front, while a missing resource already names
 * its brush and passes through as it is.
 */
#include "Pattern.h"

#include <QFile>
#include <cstdint>
#include <stdexcept>
#include <string>

// The brush bitmaps are compiled into duskell_core, a static library: its resources must be
// registered once by hand, from outside any namespace.
static void registerBrushResources() {
    Q_INIT_RESOURCE(brushes);
}

namespace duskell {
namespace {

constexpr qsizetype InfoHeaderSize = 40;
constexpr qsizetype PaletteSize = 16 * 4;
constexpr qsizetype RowSize = 4;                                             // 8 pixels of 4 bits
constexpr qsizetype BitmapSize = InfoHeaderSize + PaletteSize + 8 * RowSize; // 136

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of the data matters: 28 00 00 00 gives 40. There is no bounds check; the caller must
// know that four bytes exist at `at`.
std::uint32_t readU32(const Text& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t readU16(const Text& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Both numbers are 64 bits wide so that signed and unsigned 32-bit fields compare and print by
// their real value.
void expectField(const char* field, std::int64_t actual, std::int64_t expected) {
    if (actual != expected) {
        throw std::runtime_error(std::string("not an 8x8 16-colour pattern bitmap: ") + field +
                                 " is " + std::to_string(actual) + ", expected " +
                                 std::to_string(expected));
    }
}

} // namespace

Pattern decodePatternBitmap(const Text& dib) {
    // This check has to come first: the reads below use fixed offsets, up to byte 135, without
    // looking at the size again.
    expectField("size in bytes", dib.size(), BitmapSize);
    expectField("header size", readU32(dib, 0), InfoHeaderSize);
    expectField("width", static_cast<std::int32_t>(readU32(dib, 4)), 8);
    // Read as signed, so a top-down bitmap is reported with height -8 and not 4294967288.
    expectField("height", static_cast<std::int32_t>(readU32(dib, 8)), 8); // positive: bottom-up
    expectField("planes", readU16(dib, 12), 1);
    expectField("bits per pixel", readU16(dib, 14), 4);
    expectField("compression", readU32(dib, 16), 0);
    const std::uint32_t coloursUsed = readU32(dib, 32);
    if (coloursUsed != 0) { // 0 means all 16, the only palette size that fits in 136 bytes
        expectField("colours used", coloursUsed, 16);
    }

    QRgb palette[16];
    for (int i = 0; i < 16; ++i) {
        const auto* entry =
            reinterpret_cast<const unsigned char*>(dib.constData()) + InfoHeaderSize + i * 4;
        // qRgb sets the alpha byte to 0xFF, so the reserved byte never reaches the result.
        palette[i] = qRgb(entry[2], entry[1], entry[0]); // stored blue, green, red, reserved
    }

    Pattern pattern;
    const auto* rows =
        reinterpret_cast<const unsigned char*>(dib.constData()) + InfoHeaderSize + PaletteSize;
    for (int stored = 0; stored < 8; ++stored) {
        const int row = 7 - stored; // the bottom row comes first
        for (int x = 0; x < 8; ++x) {
            // Two neighbouring pixels share a byte: x = 4 and x = 5 both read byte 2 of the row,
            // and if it holds 0xA3 they take palette entries 10 and 3.
            const unsigned char pair = rows[stored * RowSize + x / 2];
            const int index = (x % 2 == 0) ? pair >> 4 : pair & 0x0F; // left pixel high nibble
            pattern.pixels[static_cast<size_t>(row * 8 + x)] = palette[index];
        }
    }
    return pattern;
}

Text patternResource(int index) {
    // A local static is initialised once, on the first call, so the resources are registered
    // before any brush is opened. The comma expression only gives the void call a value to store.
    static const bool registered = (registerBrushResources(), true);
    Q_UNUSED(registered);
    // std::out_of_range is a logic_error, so a handler for std::runtime_error does not catch a bad
    // index.
    if (index < 0 || index >= PatternCount) {
        throw std::out_of_range("patternResource: there is no BRUSH" + std::to_string(index));
    }
    QFile file(QStringLiteral(":/brushes/BRUSH%1.dib").arg(index));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("The darkening pattern BRUSH" + std::to_string(index) +
                                 " is missing from the program's resources: the build is "
                                 "broken; rebuild or reinstall Duskell.");
    }
    return file.readAll();
}

std::array<Pattern, PatternCount> loadPatterns() {
    std::array<Pattern, PatternCount> patterns;
    for (int i = 0; i < PatternCount; ++i) {
        const Text dib = patternResource(i);
        try {
            patterns[static_cast<size_t>(i)] = decodePatternBitmap(dib);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("The darkening pattern BRUSH" + std::to_string(i) +
                                     " is damaged (" + e.what() +
                                     "): rebuild or reinstall Duskell.");
        }
    }
    return patterns;
}

} // namespace duskell
