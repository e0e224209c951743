// The eight darkening patterns: the resource bytes against the table they are made from, their
// decoding, and how they nest.
#include "PatternTable.h"
#include "core/Pattern.h"

#include <QTest>
#include <stdexcept>

using namespace duskell;

namespace {

// The alpha byte is part of the value, so comparing with Black or White also demands fully opaque
// pixels from the decoder.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

bool isWhite(int pattern, int x, int y) {
    return testing::patternKeeps(pattern, x, y);
}

// Converting to char keeps the low eight bits, so callers pass shifted values without masking
// them. The explicit length of 4 keeps zero bytes, which would otherwise end the string.
Text bytes4(quint32 a, quint32 b, quint32 c, quint32 d) {
    const char data[4] = {char(a), char(b), char(c), char(d)};
    return Text(data, 4);
}

Text le32(quint32 v) {
    return bytes4(v, v >> 8, v >> 16, v >> 24);
}

// The info header and the standard 16-colour palette, as blue, green, red, reserved.
Text expectedHeaderAndPalette() {
    // Ten groups of four bytes make the 40-byte header: a positive height of 8 (rows stored bottom
    // first), one plane, 4 bits per pixel, no compression and 32 bytes of pixels (8 rows of 4).
    Text bytes = le32(40) + le32(8) + le32(8) + Text("\x01\x00\x04\x00", 4) + le32(0) + le32(32) +
                 le32(0) + le32(0) + le32(0) + le32(0);
    // Written as 0xRRGGBB, in index order. Sixteen entries of four bytes take 64 bytes, so the
    // rows start at 40 + 64 = 104, the offset the tests below rely on.
    const quint32 rgb[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                             0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (quint32 c : rgb) {
        bytes += bytes4(c, c >> 8, c >> 16, 0); // blue, green, red, reserved
    }
    return bytes;
}

// Rows bottom first, two pixels a byte, the left one in the high nibble; index 15 is white.
Text expectedRows(int pattern) {
    Text bytes;
    // Four bytes a row is already a multiple of four, so no padding follows. Row 0 comes last, at
    // byte 28 of these 32.
    for (int y = 7; y >= 0; --y) {
        for (int x = 0; x < 8; x += 2) {
            const int left = isWhite(pattern, x, y) ? 15 : 0;
            const int right = isWhite(pattern, x + 1, y) ? 15 : 0;
            // A white pixel left of a black one gives 15 << 4 | 0 = 0xF0.
            bytes += char(left << 4 | right);
        }
    }
    return bytes;
}

} // namespace

class PatternsTest : public QObject {
    Q_OBJECT

private slots:
    void eachPattern_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("whiteCount");
        // White pixels out of 64. The counts are written out by hand instead of taken from the
        // table, so a slip in the table itself shows up too.
        const int whiteCounts[PatternCount] = {60, 56, 48, 32, 24, 16, 8, 4};
        for (int i = 0; i < PatternCount; ++i) {
            QTest::addRow("BRUSH%d", i) << i << whiteCounts[i];
        }
    }

    void eachPattern() {
        QFETCH(int, index);
        QFETCH(int, whiteCount);

        // The resource byte for byte.
        const Text dib = patternResource(index);
        // 104 bytes of header and palette plus 32 of rows. Checking the size first keeps the two
        // comparisons below on complete data.
        QCOMPARE(dib.size(), 136);
        QCOMPARE(dib.left(104), expectedHeaderAndPalette());
        QCOMPARE(dib.mid(104), expectedRows(index));

        // Decoded against the table, and the loaded set agrees.
        const Pattern pattern = decodePatternBitmap(dib);
        int white = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                QCOMPARE(pattern.at(x, y), isWhite(index, x, y) ? White : Black);
                // The comparison adds 1 for a white pixel and 0 for a black one.
                white += pattern.at(x, y) == White;
            }
        }
        QCOMPARE(white, whiteCount);
        QCOMPARE(loadPatterns()[index].pixels, pattern.pixels);

        // Every black pixel stays black in each later pattern.
        for (int later = index + 1; later < PatternCount; ++later) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    if (!isWhite(index, x, y)) {
                        QVERIFY2(!isWhite(later, x, y),
                                 qPrintable(QString("BRUSH%1 (%2, %3)").arg(later).arg(x).arg(y)));
                    }
                }
            }
        }
    }

    void tilingWraps() {
        const Pattern p = decodePatternBitmap(patternResource(1));
        // Coordinates repeat with a period of 8 both ways: 11 and 19 both come down to 3, as do
        // 1003 = 125 * 8 + 3 and 803 = 100 * 8 + 3 below.
        QCOMPARE(p.at(8 + 3, 16 + 3), p.at(3, 3));
        // Pins the colour itself, since the comparison above would also hold if both reads gave
        // the same wrong one.
        QCOMPARE(p.at(3, 3), Black);
        QCOMPARE(p.at(1003, 803), Black);
    }

    void paletteColours() {
        // Indices other than 0 and 15 go through the palette too, blue stored first.
        Text dib = patternResource(0);
        // Rows are stored bottom first, so the top row is the last four bytes of the 32, from 104
        // + 28. The high nibble, 9, is the left pixel.
        dib[104 + 28] = char(0x9C); // top row, pixels 0 and 1: red (9), blue (12)
        dib[104 + 29] = char(0xB3); // pixels 2 and 3: yellow (11), dark yellow (3)
        const Pattern p = decodePatternBitmap(dib);
        QCOMPARE(p.at(0, 0), QRgb(0xFFFF0000));
        QCOMPARE(p.at(1, 0), QRgb(0xFF0000FF));
        QCOMPARE(p.at(2, 0), QRgb(0xFFFFFF00));
        QCOMPARE(p.at(3, 0), QRgb(0xFF808000));
    }

    void rejectsOtherBitmaps_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("size");
        // Offset -1 leaves the header alone and changes the size, here by one byte to either side
        // of 136.
        QTest::newRow("too short") << -1 << 0 << 135;
        QTest::newRow("too long") << -1 << 0 << 137;
        QTest::newRow("header size") << 0 << 12 << 136;
        QTest::newRow("width") << 4 << 16 << 136;
        QTest::newRow("height, top-down") << 8 << -8 << 136;
        QTest::newRow("planes") << 12 << 2 << 136;
        QTest::newRow("1 bit per pixel") << 14 << 1 << 136;
        QTest::newRow("8 bits per pixel") << 14 << 8 << 136;
        QTest::newRow("compressed") << 16 << 2 << 136;
        QTest::newRow("2 colours used") << 32 << 2 << 136;
    }
    void rejectsOtherBitmaps() {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(int, size);
        // Starts from a resource that decodes and spoils one thing, so the exception can be put
        // down to that change.
        Text dib = patternResource(3);
        dib.resize(size, '\0');
        if (offset >= 0) {
            // Planes and bits per pixel are two-byte neighbours. Writing four bytes at 12 would
            // also zero the bit count at 14, and the "planes" row would then no longer test the
            // planes alone.
            const int width = (offset == 12 || offset == 14) ? 2 : 4;
            for (int i = 0; i < width; ++i) {
                // The low byte goes first. Through quint32, -8 becomes 0xFFFFFFF8 and is stored as
                // F8 FF FF FF, the two's complement form of a negative height.
                dib[offset + i] = char(quint32(value) >> (8 * i));
            }
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, decodePatternBitmap(dib));
    }

    void sixteenColoursUsedAccepted() {
        Text dib = patternResource(3);
        // The colour count at offset 32 is zero in the resource, so setting its low byte makes it
        // 16. Zero means the full palette for this depth, hence both must decode alike, while a
        // count of 2 is refused above.
        dib[32] = 16;
        QCOMPARE(decodePatternBitmap(dib).pixels, decodePatternBitmap(patternResource(3)).pixels);
    }

    void noNinthPattern() {
        // Indices run from 0 to PatternCount - 1. Both neighbours of that range must throw instead
        // of reading past the table.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, patternResource(PatternCount));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, patternResource(-1));
    }
};

QTEST_GUILESS_MAIN(PatternsTest)
#include "tst_patterns.moc"
