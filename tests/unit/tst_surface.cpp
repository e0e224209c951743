// Surface drawing: fills, copies, the darkening merge, stretching and text, with clipping.
// Small pictures are spelled as rows of characters, one pixel each: '#' black, '.' white,
// and every letter a colour of its own.
#include "core/Pattern.h"
#include "core/Surface.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>
#include <stdexcept>

using namespace duskell;

namespace {

// The alpha byte is FF because QImage::pixel() reports RGB32 pixels as opaque; with any other
// alpha the comparisons would fail.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

QRgb colourOf(char c) {
    if (c == '#')
        return Black;
    if (c == '.')
        return White;
    // The red channel is the character code itself, which is what makes letters distinct: 'A' (65)
    // becomes (65, 190, 101), as 65 * 37 = 2405 and its low byte is 101. Letters lie between 65
    // and 122, so none can equal black or white.
    return qRgb(c, 255 - c, (c * 37) & 0xFF); // unique for every letter
}

// The first row sets the width, so the list must not be empty and no row may be shorter than the
// first.
QImage picture(const QStringList& rows) {
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colourOf(rows[y][x].toLatin1()));
    return image;
}

// The rows of `image` spelled back; '?' for a colour no character stands for.
QStringList spelled(const QImage& image) {
    // Only these characters survive the trip through picture() and back; a picture using any other
    // would be spelled with '?'.
    static const QString alphabet =
        QStringLiteral("#.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            QChar found = u'?';
            for (QChar c : alphabet)
                if (colourOf(c.toLatin1()) == image.pixel(x, y))
                    found = c;
            row += found;
        }
        rows << row;
    }
    return rows;
}

Surface surfaceOf(const QStringList& rows) {
    Surface s;
    s.assign(picture(rows));
    return s;
}

// For pictures too large to spell out, or colours that no character stands for. A new QImage has
// undefined pixels, so the fill must cover it before it is assigned.
Surface filled(int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    Surface s;
    s.assign(image);
    return s;
}

} // namespace

// Each test builds small Surfaces, performs one or more draws and compares the pixels, mostly as
// spelled rows, so a failure shows the picture. Brush, copy mode and font are state of the Surface
// and must be set before the draw that uses them. The merge tests go further than single draws,
// because a merge may skip lines and so depends on what was drawn earlier.
class SurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void setSizeIsBlackRgb32() {
        Surface s;
        s.setSize(9, 4);
        QCOMPARE(s.image().format(), QImage::Format_RGB32);
        // The parentheses matter: this is the list constructor taking a count and a value, giving
        // four equal rows.
        QCOMPARE(spelled(s.image()), QStringList(4, "#########"));
    }

    void fillSolidClipped() {
        Surface s = surfaceOf({"......", "......", "......", "......", "......"});
        s.setBrushColor(colourOf('R'));
        // The rectangle spans columns -2 to 2 and rows 3 to 12; on a 6 by 5 Surface that leaves
        // columns 0 to 2 of rows 3 and 4.
        s.fillRect(QRect(-2, 3, 5, 10));
        QCOMPARE(spelled(s.image()),
                 (QStringList{"......", "......", "......", "RRR...", "RRR..."}));
    }

    void copyClipped_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("inside") << QPoint(1, 1) << QStringList{".....", ".ABC.", ".DEF.", "....."};
        // Clipping must also move the starting point in the source: with the corner at (-1, -1),
        // source pixel (1, 1), the 'E', lands on (0, 0).
        QTest::newRow("over the top-left")
            << QPoint(-1, -1) << QStringList{"EF...", ".....", ".....", "....."};
        QTest::newRow("over the bottom-right")
            << QPoint(3, 3) << QStringList{".....", ".....", ".....", "...AB"};
        QTest::newRow("outside") << QPoint(9, 0) << QStringList{".....", ".....", ".....", "....."};
    }
    void copyClipped() {
        QFETCH(QPoint, at);
        QFETCH(QStringList, expected);
        const Surface source = surfaceOf({"ABC", "DEF"});
        Surface target = surfaceOf({".....", ".....", ".....", "....."});
        // No copy mode is set here, so the test also relies on a new Surface starting with a plain
        // copy.
        target.draw(at.x(), at.y(), source);
        QCOMPARE(spelled(target.image()), expected);
    }

    void wholeFrameCopy() {
        const Surface source = surfaceOf({"ABCDEFG", "HIJKLMN", "OPQRSTU"});
        // The source has no white pixel, so a pixel the copy missed would show up as a difference.
        Surface target = filled(7, 3, White);
        target.draw(0, 0, source);
        QCOMPARE(target.image(), source.image());
    }

    // A snapshot or scene placed on a screen of its own size, or of another.
    void placeOnBlack_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("expected");
        // "Smaller" and "larger" describe the picture, not the screen: here 3 by 2 pixels go onto
        // 4 by 3, leaving the last column and the last row black.
        QTest::newRow("smaller: black beyond")
            << QSize(4, 3) << QStringList{"ABC#", "DEF#", "####"};
        QTest::newRow("larger: cut at the right and bottom") << QSize(2, 1) << QStringList{"AB"};
        QTest::newRow("wider, not as tall") << QSize(5, 1) << QStringList{"ABC##"};
    }
    void placeOnBlack() {
        QFETCH(QSize, size);
        QFETCH(QStringList, expected);
        Surface s = surfaceOf({".....", "....."}); // nothing of it stays
        s.placeOnBlack(size, picture({"ABC", "DEF"}));
        QCOMPARE(s.image().format(), QImage::Format_RGB32);
        QCOMPARE(spelled(s.image()), expected);
    }

    void placeOnBlackTakesASceneOfItsSizeAsItIs() {
        const QImage scene = picture({"ABC", "DEF"});
        Surface s;
        s.placeOnBlack(QSize(3, 2), scene);
        // constBits() does not detach a shared QImage, so equal pointers prove that both use the
        // same pixel memory. bits() could make a copy and spoil the check.
        QCOMPARE(s.image().constBits(), scene.constBits()); // shared, not copied
    }

    void mergeOntoItselfAndsEveryPixelWithThePattern() {
        // Pattern pixels are taken from the Surface's top-left corner, tiled every 8 pixels;
        // a black one clears the pixel, a white one keeps it, another colour masks its bits.
        Pattern pattern;
        // The tile is stored row by row, so pixel (x, y) is at y * 8 + x. Starting from white
        // means only the entries changed below have an effect.
        pattern.pixels.fill(White);
        pattern.pixels[0 * 8 + 1] = Black;      // (1, 0)
        pattern.pixels[1 * 8 + 0] = 0xFF00FF00; // (0, 1): only green stays
        // Ten pixels a side is two more than the tile, so the pattern has to repeat in both
        // directions.
        Surface s = filled(10, 10, 0xFF123456);
        s.setBrushPattern(pattern);
        s.setCopyMode(CopyMode::MergeCopy);
        s.draw(0, 0, s);
        // Coordinates are taken modulo 8: (9, 0) and (1, 8) both fall on the black entry (1, 0),
        // and (8, 9) on (0, 1), where 0x123456 & 0x00FF00 = 0x003400.
        const struct {
            QPoint at;
            QRgb expected;
        } cases[] = {
            {{0, 0}, 0xFF123456}, {{1, 0}, Black},      {{9, 0}, Black},      {{1, 8}, Black},
            {{0, 1}, 0xFF003400}, {{8, 9}, 0xFF003400}, {{2, 0}, 0xFF123456}, {{9, 9}, 0xFF123456},
        };
        for (const auto& c : cases)
            QCOMPARE(s.image().pixel(c.at), c.expected);
    }

    // A merge skips the lines it would not change. Patterns that do not nest must each still
    // clear their own pixels, including pixels a colour pattern only partly masked before.
    void mergesOfPatternsThatDoNotNestAllCount() {
        Pattern first;
        first.pixels.fill(White);
        first.pixels[0 * 8 + 1] = Black;      // (1, 0)
        first.pixels[1 * 8 + 0] = 0xFF00FFFF; // (0, 1): red goes
        Pattern second = first;
        // Making (1, 0) white again gives each pattern a pixel that it clears and the other keeps,
        // so neither can stand in for the other.
        second.pixels[0 * 8 + 1] = White;
        second.pixels[0 * 8 + 2] = Black;      // (2, 0)
        second.pixels[1 * 8 + 0] = 0xFFFFFF00; // (0, 1): blue goes
        Surface s = filled(9, 9, 0xFF123456);
        s.setCopyMode(CopyMode::MergeCopy);
        // At (0, 1) the masks add up: 0x123456 without red is 0x003456, and then without blue
        // 0x003400. The third merge repeats the first pattern and must leave the result unchanged.
        for (const Pattern& each : {first, second, first}) {
            s.setBrushPattern(each);
            s.draw(0, 0, s);
        }
        const struct {
            QPoint at;
            QRgb expected;
        } cases[] = {
            {{1, 0}, Black},      {{2, 0}, Black},      {{0, 1}, 0xFF003400}, {{3, 0}, 0xFF123456},
            {{8, 1}, 0xFF003400}, {{0, 8}, 0xFF123456}, {{2, 8}, Black},
        };
        for (const auto& c : cases)
            QCOMPARE(s.image().pixel(c.at), c.expected);
    }

    // Any other draw puts colour back where a merge had cleared it; merging the same pattern
    // again must clear it again.
    void aMergeAfterAnotherDrawClearsAgain_data() {
        QTest::addColumn<QString>("between");
        for (const char* each :
             {"fill", "copy", "copy of an area", "stretch", "text", "picture", "copy of a Surface"})
            QTest::newRow(each) << QString::fromLatin1(each);
    }
    void aMergeAfterAnotherDrawClearsAgain() {
        QFETCH(QString, between);
        const QRgb colour = 0xFF123456;
        // The test needs a pattern that is black at (0, 0), the pixel used below as the probe.
        const Pattern checker = decodePatternBitmap(patternResource(3));
        const Surface coloured = filled(16, 16, colour);
        Surface s = filled(16, 16, colour);
        s.setBrushPattern(checker);
        s.setCopyMode(CopyMode::MergeCopy);
        s.draw(0, 0, s);
        QCOMPARE(s.image().pixel(0, 0), Black); // the checker cleared it

        const QRect all(0, 0, 16, 16);
        // This also replaces the pattern brush, so the fill and the text background below are
        // solid.
        s.setBrushColor(colour);
        if (between == "fill") {
            s.fillRect(all);
        } else if (between == "copy") {
            // Needed because a merge from another Surface is refused with an exception.
            s.setCopyMode(CopyMode::SrcCopy);
            s.draw(0, 0, coloured);
        } else if (between == "copy of an area") {
            // MergeCopy is still set here; the area copy must put colour back regardless of that
            // mode.
            s.copyArea(all, coloured);
        } else if (between == "stretch") {
            s.stretchDraw(all, picture({"AB", "CD"}));
        } else if (between == "text") {
            // Text and background get the same colour, so the probe pixel is coloured whether or
            // not a letter covers it.
            s.setFontColor(colour);
            s.textOut(0, 0, QStringLiteral("MMMMMMMM"));
        } else if (between == "picture") {
            s.assign(coloured.image());
        } else if (between == "copy of a Surface") {
            s.assign(coloured);
        }
        // Without this check, a draw that did nothing would leave the old black pixels and let the
        // final loop pass.
        QVERIFY(s.image().pixel(0, 0) != Black); // coloured again

        s.setBrushPattern(checker); // a solid colour had replaced it
        // The "copy" case has switched to SrcCopy, so the mode must be set again before merging.
        s.setCopyMode(CopyMode::MergeCopy);
        s.draw(0, 0, s);
        // Only pixels under black pattern entries are checked. The Surface is two tiles wide and
        // high, so lines in repeated tiles are covered too.
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (checker.at(x, y) == Black)
                    QVERIFY2(s.image().pixel(x, y) == Black,
                             qPrintable(QStringLiteral("(%1, %2) kept its colour").arg(x).arg(y)));
    }

    void onlyTheProgramsDrawsAreMade_data() {
        QTest::addColumn<bool>("ontoItself");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("patternBrush");
        // The accepted merge needs the Surface itself as source, position (0, 0) and a pattern
        // brush. The first three rows each break one of these conditions; the last asks for a
        // plain copy onto itself.
        QTest::newRow("merge of another Surface") << false << QPoint() << true << true;
        QTest::newRow("merge onto itself elsewhere") << true << QPoint(1, 0) << true << true;
        QTest::newRow("merge with a solid brush") << true << QPoint() << true << false;
        QTest::newRow("plain copy onto itself") << true << QPoint() << false << false;
    }
    void onlyTheProgramsDrawsAreMade() {
        QFETCH(bool, ontoItself);
        QFETCH(QPoint, at);
        QFETCH(bool, merge);
        QFETCH(bool, patternBrush);
        const Surface other = surfaceOf({"AB", "CD"});
        Surface s = surfaceOf({"EF", "GH"});
        if (patternBrush)
            s.setBrushPattern(decodePatternBitmap(patternResource(3)));
        s.setCopyMode(merge ? CopyMode::MergeCopy : CopyMode::SrcCopy);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, s.draw(at.x(), at.y(), ontoItself ? s : other));
        // The refusal must come before any pixel is written.
        QCOMPARE(spelled(s.image()), (QStringList{"EF", "GH"})); // left as it was
    }

    void copiesAreIndependent() {
        Surface a = surfaceOf({"ABCD", "EFGH"});
        Surface b;
        b.assign(a);
        // copy() makes a deep copy, so this reference cannot change along with the pixels of a.
        const QImage original = a.image().copy();
        b.setBrushPattern(decodePatternBitmap(patternResource(7)));
        b.setCopyMode(CopyMode::MergeCopy);
        // The merge writes to b in place; if b still shared its pixels with a, this would blacken
        // a as well.
        b.draw(0, 0, b);
        QCOMPARE(a.image(), original);
        QCOMPARE(spelled(b.image()), (QStringList{"####", "####"}));
        // The same check in the other direction: drawing on a must not reach b.
        a.setBrushColor(colourOf('Z'));
        a.fillRect(QRect(0, 0, 4, 2));
        QCOMPARE(spelled(b.image()), (QStringList{"####", "####"}));
    }

    void stretchNearest_data() {
        // Each pixel of the target takes the picture's pixel under its centre: no blending,
        // no shift, the picture's own pixels repeated or left out.
        QTest::addColumn<QStringList>("picture");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("3x up") << QStringList{"ABC", "DEF"} << QRect(1, 1, 9, 4)
                               << QStringList{"###########", "#AAABBBCCC#", "#AAABBBCCC#",
                                              "#DDDEEEFFF#", "#DDDEEEFFF#", "###########"};
        // Column i takes source column floor((i + 0.5) * 3 / 7): 0, 0, 1, 1, 1, 2, 2, hence
        // AABBBCC. Vertically, row 2 gives 2.5 * 2 / 5 = 1 exactly, so it already belongs to the
        // second source row.
        QTest::newRow("uneven up")
            << QStringList{"ABC", "DEF"} << QRect(1, 1, 7, 5)
            << QStringList{"#########", "#AABBBCC#", "#AABBBCC#", "#DDEEEFF#",
                           "#DDEEEFF#", "#DDEEEFF#", "#########"};
        // Halving picks the odd positions, since (0 + 0.5) * 2 = 1: columns 1, 3, 5, 7 of rows 1,
        // 3, 5, beginning with J.
        QTest::newRow("down") << QStringList{"ABCDEFGH", "IJKLMNOP", "QRSTUVWX",
                                             "YZabcdef", "ghijklmn", "opqrstuv"}
                              << QRect(1, 1, 4, 3)
                              << QStringList{"######", "#JLNP#", "#Zbdf#", "#prtv#", "######"};
        QTest::newRow("squeezed one way, stretched the other")
            << QStringList{"ABCDE", "FGHIJ"} << QRect(2, 0, 3, 9)
            << QStringList{"##ACE#", "##ACE#", "##ACE#", "##ACE#", "##FHJ#",
                           "##FHJ#", "##FHJ#", "##FHJ#", "##FHJ#"};
        // The scale comes from the whole target, not its visible part: A covers columns -2 to 1,
        // of which two remain, and B covers 2 to 5. Only the upper three of six rows fit, so C and
        // D do not appear.
        QTest::newRow("past the edges")
            << QStringList{"AB", "CD"} << QRect(-2, 3, 8, 6)
            << QStringList{"########", "########", "########", "AABBBB##", "AABBBB##", "AABBBB##"};
    }
    void stretchNearest() {
        // This local variable hides the helper of the same name, which is why the call below is
        // written ::picture.
        QFETCH(QStringList, picture);
        QFETCH(QRect, target);
        QFETCH(QStringList, expected);
        Surface s;
        // setSize() leaves the Surface black, so '#' in the expected rows marks pixels the stretch
        // must not touch.
        s.setSize(int(expected.first().size()), int(expected.size()));
        // Any picture format: a 24-bit one here.
        s.stretchDraw(target, ::picture(picture).convertToFormat(QImage::Format_RGB888));
        QCOMPARE(spelled(s.image()), expected);
    }

    void textOnOpaqueBackground() {
        // Red text on a white box of the text's advance by the line height, top at y.
        Surface s = filled(300, 120, 0xFF00FF00);
        QFont font;
        font.setPixelSize(40);
        s.setFont(font);
        s.setFontColor(qRgb(255, 0, 0));
        s.setBrushColor(White);
        s.textOut(20, 30, QStringLiteral("Duskell"));

        const QFontMetrics metrics(font);
        // Measured with the same font that the Surface was given, so the box follows whatever font
        // the system supplies.
        const QRect box(20, 30, metrics.horizontalAdvance("Duskell"), metrics.height());
        int red = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 300; ++x) {
                const QRgb pixel = s.image().pixel(x, y);
                // Green appears neither in the text nor in its background, so any paint outside
                // the box is noticed.
                if (!box.contains(x, y)) {
                    QCOMPARE(pixel, QRgb(0xFF00FF00));
                    continue;
                }
                // Mixing red with white keeps red at 255 and moves green and blue together: half
                // coverage gives about (255, 128, 128). Smoothing that tints the channels
                // separately would fail here.
                QCOMPARE(qRed(pixel), 255); // white, red or a blend of the two
                QCOMPARE(qGreen(pixel), qBlue(pixel));
                // Counts fully red pixels only; the threshold below then rules out an empty white
                // box or mere faint edges.
                red += pixel == 0xFFFF0000;
            }
        }
        QVERIFY(red > 50);
        // Letters hang from the top: no ink in the top rows above the ascent of capitals.
        const int capTop = 30 + metrics.ascent() - metrics.capHeight();
        for (int x = box.left(); x <= box.right(); ++x) {
            // The two rows directly above the capitals are left unchecked. With an ascent of 37
            // and a capital height of 29, capTop is 38 and rows 30 to 35 must be white.
            for (int y = 30; y < capTop - 2; ++y) {
                QCOMPARE(s.image().pixel(x, y), White);
            }
        }
    }

    void textClippedAtTheEdges() {
        Surface s = filled(50, 20, Black);
        QFont font;
        font.setPixelSize(30);
        s.setFont(font);
        s.setFontColor(qRgb(255, 255, 0));
        // The text background matches the Surface, so a pixel that is not black can only come from
        // a letter.
        s.setBrushColor(Black);
        s.textOut(30, 5, QStringLiteral("WWWWWWWW"));
        QCOMPARE(s.image().size(), QSize(50, 20));
        bool ink = false;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                // Nothing may appear left of the starting column, which also catches text running
                // past the right edge and continuing on the next line of pixels.
                QCOMPARE(s.image().pixel(x, y), Black);
            }
            for (int x = 30; x < 50; ++x) {
                ink |= s.image().pixel(x, y) != Black;
            }
        }
        // Guards against clipping that drops the whole text because part of it lies outside.
        QVERIFY(ink);
    }
};

// Creates a GUI application object, which must exist before fonts are used. The .moc include that
// follows is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(SurfaceTest)
#include "tst_surface.moc"
