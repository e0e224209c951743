// Surface drawing: fills, copies, the pattern AND, stretching and text, with clipping.
#include "core/Pattern.h"
#include "core/Surface.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>

using namespace duskell;

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

QImage distinct(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(40 + x * 20, 50 + y * 30, 0xC5));
        }
    }
    return image;
}

Surface filled(int width, int height, QRgb color) {
    Surface s;
    s.setSize(width, height);
    s.image().fill(color);
    return s;
}

} // namespace

class SurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void setSizeIsBlackRgb32() {
        Surface s;
        s.setSize(9, 4);
        QCOMPARE(s.image().format(), QImage::Format_RGB32);
        QCOMPARE(s.image().size(), QSize(9, 4));
        QImage black(9, 4, QImage::Format_RGB32);
        black.fill(Black);
        QCOMPARE(s.image(), black);
    }

    void fillSolidClipped() {
        Surface s = filled(10, 10, White);
        s.setBrushColor(qRgb(255, 0, 0));
        s.fillRect(QRect(-2, 7, 5, 10));
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                QCOMPARE(s.image().pixel(x, y), (x < 3 && y >= 7) ? 0xFFFF0000 : White);
            }
        }
    }

    void fillPatternFromSurfaceOrigin() {
        // The pattern is tiled from the Surface's top-left, not from the rectangle's.
        const Pattern pattern = decodePatternBitmap(patternResource(4));
        Surface s = filled(20, 12, 0xFF123456);
        s.setBrushPattern(pattern);
        const QRect rect(3, 2, 14, 9);
        s.fillRect(rect);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) {
                QCOMPARE(s.image().pixel(x, y),
                         rect.contains(x, y) ? pattern.at(x, y) : QRgb(0xFF123456));
            }
        }
    }

    void copyClipped_data() {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("inside") << QPoint(2, 3);
        QTest::newRow("over the top-left") << QPoint(-2, -1);
        QTest::newRow("over the bottom-right") << QPoint(8, 9);
        QTest::newRow("outside") << QPoint(30, 0);
    }
    void copyClipped() {
        QFETCH(QPoint, at);
        Surface source;
        source.assign(distinct(4, 3));
        Surface target = filled(10, 11, White);
        target.draw(at.x(), at.y(), source);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 10; ++x) {
                const QPoint from = QPoint(x, y) - at;
                const QRgb expected =
                    source.image().rect().contains(from) ? source.image().pixel(from) : White;
                QCOMPARE(target.image().pixel(x, y), expected);
            }
        }
    }

    void wholeFrameCopy() {
        Surface source;
        source.assign(distinct(7, 5));
        Surface target = filled(7, 5, White);
        target.draw(0, 0, source);
        QCOMPARE(target.image(), source.image());
    }

    void mergeCopyUsesTargetCoordinates() {
        const Pattern pattern = decodePatternBitmap(patternResource(2));
        Surface source;
        source.assign(distinct(9, 6));
        Surface target = filled(16, 12, White);
        target.setBrushPattern(pattern);
        target.setCopyMode(CopyMode::MergeCopy);
        const QPoint at(5, 3);
        target.draw(at.x(), at.y(), source);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QPoint from = QPoint(x, y) - at;
                const QRgb expected = source.image().rect().contains(from)
                                          ? (source.image().pixel(from) & pattern.at(x, y))
                                          : White;
                QCOMPARE(target.image().pixel(x, y), expected);
            }
        }
    }

    void mergeCopyWithSolidBrush() {
        Surface s;
        s.assign(distinct(11, 3));
        const QImage before = s.image();
        s.setBrushColor(qRgb(0xF0, 0x0F, 0xFF));
        s.setCopyMode(CopyMode::MergeCopy);
        s.draw(0, 0, s);
        for (int x = 0; x < 11; ++x) {
            QCOMPARE(s.image().pixel(x, 1), before.pixel(x, 1) & 0xFFF00FFF);
        }
    }

    void selfCopyWithOffset() {
        // Source and target overlap: the result is the picture as it was, moved.
        Surface s;
        s.assign(distinct(6, 5));
        const QImage before = s.image();
        s.draw(2, 1, s);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const QRgb expected =
                    (x >= 2 && y >= 1) ? before.pixel(x - 2, y - 1) : before.pixel(x, y);
                QCOMPARE(s.image().pixel(x, y), expected);
            }
        }
    }

    void copiesAreIndependent() {
        Surface a;
        a.assign(distinct(8, 8));
        Surface b;
        b.assign(a);
        const QImage original = a.image().copy();
        b.setBrushPattern(decodePatternBitmap(patternResource(7)));
        b.setCopyMode(CopyMode::MergeCopy);
        b.draw(0, 0, b);
        QCOMPARE(a.image(), original);
        QVERIFY(b.image() != original);
        a.setBrushColor(Black);
        a.fillRect(QRect(0, 0, 8, 8));
        QVERIFY(b.image() != a.image());
    }

    void stretchNearest_data() {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QRect>("target");
        QTest::newRow("3x up") << QSize(3, 2) << QRect(4, 5, 9, 6);
        QTest::newRow("uneven up") << QSize(3, 2) << QRect(4, 5, 7, 5);
        QTest::newRow("down") << QSize(8, 6) << QRect(1, 1, 4, 3);
        QTest::newRow("squeezed one way, stretched the other") << QSize(5, 2) << QRect(2, 0, 3, 9);
        QTest::newRow("past the edges") << QSize(4, 4) << QRect(-4, 10, 16, 16);
    }
    void stretchNearest() {
        QFETCH(QSize, pictureSize);
        QFETCH(QRect, target);
        const QImage picture = distinct(pictureSize.width(), pictureSize.height());
        Surface s;
        s.setSize(20, 16);
        s.stretchDraw(target, picture.convertToFormat(QImage::Format_RGB888));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x) {
                const QRgb pixel = s.image().pixel(x, y);
                if (!target.contains(x, y)) {
                    QCOMPARE(pixel, Black);
                    continue;
                }
                // The picture pixel nearest to this pixel's centre: no blending, no shift.
                const int px =
                    ((x - target.left()) * 2 + 1) * pictureSize.width() / (2 * target.width());
                const int py =
                    ((y - target.top()) * 2 + 1) * pictureSize.height() / (2 * target.height());
                if (pixel != picture.pixel(px, py)) {
                    QFAIL(qPrintable(QString("(%1, %2) shows %3, expected picture pixel (%4, %5)")
                                         .arg(x)
                                         .arg(y)
                                         .arg(pixel, 8, 16)
                                         .arg(px)
                                         .arg(py)));
                }
            }
        }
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
        const QRect box(20, 30, metrics.horizontalAdvance("Duskell"), metrics.height());
        int red = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 300; ++x) {
                const QRgb pixel = s.image().pixel(x, y);
                if (!box.contains(x, y)) {
                    QCOMPARE(pixel, QRgb(0xFF00FF00));
                    continue;
                }
                QCOMPARE(qRed(pixel), 255); // white, red or a blend of the two
                QCOMPARE(qGreen(pixel), qBlue(pixel));
                red += pixel == 0xFFFF0000;
            }
        }
        QVERIFY(red > 50);
        // Letters hang from the top: no ink in the top rows above the ascent of capitals.
        const int capTop = 30 + metrics.ascent() - metrics.capHeight();
        for (int x = box.left(); x <= box.right(); ++x) {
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
        s.setBrushColor(Black);
        s.textOut(30, 5, QStringLiteral("WWWWWWWW"));
        QCOMPARE(s.image().size(), QSize(50, 20));
        bool ink = false;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                QCOMPARE(s.image().pixel(x, y), Black);
            }
            for (int x = 30; x < 50; ++x) {
                ink |= s.image().pixel(x, y) != Black;
            }
        }
        QVERIFY(ink);
    }
};

QTEST_MAIN(SurfaceTest)
#include "tst_surface.moc"
