// Cutting each screen out of the screenshot portal's one picture of the whole desktop.
#include "platform/snapshot/PortalPicture.h"

#include <QTest>

using namespace duskell;

namespace {

// A picture whose every pixel tells where it came from.
QImage numbered(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x >> 8) * 16 + (y >> 8)));
    return image;
}

} // namespace

class PortalPictureTest : public QObject {
    Q_OBJECT

private slots:
    void deviceAreaScalesPositionAndSize_data() {
        QTest::addColumn<QRect>("logical");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("device");
        QTest::newRow("ratio 1") << QRect(1280, 0, 1024, 768) << 1.0 << QRect(1280, 0, 1024, 768);
        QTest::newRow("ratio 2") << QRect(640, 0, 640, 360) << 2.0 << QRect(1280, 0, 1280, 720);
        QTest::newRow("fractional, rounded")
            << QRect(0, 0, 1707, 960) << 1.5 << QRect(0, 0, 2561, 1440);
        QTest::newRow("left of the primary")
            << QRect(-1024, 100, 1024, 768) << 1.25 << QRect(-1280, 125, 1280, 960);
    }

    void deviceAreaScalesPositionAndSize() {
        QFETCH(QRect, logical);
        QFETCH(qreal, ratio);
        QFETCH(QRect, device);
        QCOMPARE(deviceArea(logical, ratio), device);
    }

    void eachScreenIsCutAtItsPlace() {
        // A screen left of and above the origin: the picture starts at the desktop's corner.
        const QRect left(-300, -40, 300, 200), right(0, 0, 260, 160);
        const QRect desktop = left | right;
        const QImage whole = numbered(desktop.width(), desktop.height());
        const QList<QImage> cut = cutScreens(whole, desktop, {right, left});
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut[0], whole.copy(300, 40, 260, 160));
        QCOMPARE(cut[1], whole.copy(0, 0, 300, 200));
        for (const QImage& screen : cut) {
            QCOMPARE(screen.format(), QImage::Format_RGB32);
            QCOMPARE(screen.devicePixelRatio(), 1.0);
        }
    }

    void oneScreenIsThePictureItself() {
        const QImage whole = numbered(64, 48);
        const QList<QImage> cut = cutScreens(whole, QRect(0, 0, 64, 48), {QRect(0, 0, 64, 48)});
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut[0], whole);
        // Shared, not copied: start-up keeps no spare screen-sized picture.
        QCOMPARE(cut[0].constBits(), whole.constBits());
    }

    void picturesWithAlphaBecomeOpaqueRgb32() {
        QImage whole = numbered(20, 10, QImage::Format_ARGB32);
        whole.setPixel(14, 9, qRgba(10, 20, 30, 0)); // a PNG may carry a transparent corner
        const QList<QImage> cut = cutScreens(whole, QRect(0, 0, 20, 10), {QRect(5, 0, 10, 10)});
        QCOMPARE(cut[0].format(), QImage::Format_RGB32);
        QCOMPARE(cut[0].pixel(0, 3), whole.pixel(5, 3));
        QCOMPARE(qAlpha(cut[0].pixel(9, 9)), 255);
    }

    void pictureOfAnotherSizeIsStretchedToTheDesktop() {
        // A portal that answers in logical pixels on a screen of ratio 2: every screen still
        // gets its full size in device pixels, filled.
        QImage half(100, 50, QImage::Format_RGB32);
        half.fill(qRgb(200, 10, 10));
        const QRect desktop(0, 0, 200, 100);
        const QList<QImage> cut = cutScreens(half, desktop, {desktop});
        QCOMPARE(cut[0].size(), QSize(200, 100));
        QCOMPARE(cut[0].pixel(199, 99), qRgb(200, 10, 10));
        QCOMPARE(cut[0].pixel(0, 0), qRgb(200, 10, 10));
    }
};

QTEST_APPLESS_MAIN(PortalPictureTest)
#include "tst_portalpicture.moc"
