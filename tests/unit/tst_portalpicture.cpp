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
    void eachScreenIsCutAtItsPlace() {
        // A screen left of and above the origin: the picture starts at the desktop's corner.
        const QRect left(-300, -40, 300, 200), right(0, 0, 260, 160);
        const QRect desktop = left | right;
        const QImage whole = numbered(desktop.width(), desktop.height());
        const QList<QImage> cut =
            cutScreens(whole, desktop, {{right, right.size()}, {left, left.size()}});
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut[0], whole.copy(300, 40, 260, 160));
        QCOMPARE(cut[1], whole.copy(0, 0, 300, 200));
        for (const QImage& screen : cut) {
            QCOMPARE(screen.format(), QImage::Format_RGB32);
            QCOMPARE(screen.devicePixelRatio(), 1.0);
        }
    }

    // Outputs of scale 2 and 1 side by side, the portal's picture at 2 (as grim takes it): the
    // scale-1 output's picture is there twice enlarged. Each screen gets its own picture back,
    // pixel for pixel, and nothing of its neighbour's.
    void mixedScalesGiveEachScreenItsOwnPicture() {
        const QImage doubled = numbered(32, 24);
        QImage single(16, 12, QImage::Format_RGB32);
        single.fill(qRgb(250, 250, 0));
        single.setPixel(0, 0, qRgb(1, 2, 3));
        single.setPixel(15, 11, qRgb(4, 5, 6));
        QImage whole(64, 24, QImage::Format_RGB32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 64; ++x)
                whole.setPixel(x, y,
                               x < 32 ? doubled.pixel(x, y) : single.pixel((x - 32) / 2, y / 2));
        const QList<QImage> cut = cutScreens(
            whole, QRect(0, 0, 32, 12),
            {{QRect(16, 0, 16, 12), QSize(16, 12)}, {QRect(0, 0, 16, 12), QSize(32, 24)}});
        QCOMPARE(cut[0], single);
        QCOMPARE(cut[1], doubled);
    }

    void oneScreenIsThePictureItself() {
        const QImage whole = numbered(64, 48);
        const QList<QImage> cut =
            cutScreens(whole, QRect(0, 0, 64, 48), {{QRect(0, 0, 64, 48), QSize(64, 48)}});
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut[0], whole);
        // Shared, not copied: start-up keeps no spare screen-sized picture.
        QCOMPARE(cut[0].constBits(), whole.constBits());
    }

    void picturesWithAlphaBecomeOpaqueRgb32() {
        QImage whole = numbered(20, 10, QImage::Format_ARGB32);
        whole.setPixel(14, 9, qRgba(10, 20, 30, 0)); // a PNG may carry a transparent corner
        const QList<QImage> cut =
            cutScreens(whole, QRect(0, 0, 20, 10), {{QRect(5, 0, 10, 10), QSize(10, 10)}});
        QCOMPARE(cut[0].format(), QImage::Format_RGB32);
        QCOMPARE(cut[0].pixel(0, 3), whole.pixel(5, 3));
        QCOMPARE(qAlpha(cut[0].pixel(9, 9)), 255);
    }

    void pictureInLogicalPixelsIsEnlargedToEachScreensSize() {
        // A portal that answers in logical pixels on a screen of ratio 2: every screen still
        // gets its full size in device pixels, each pixel repeated.
        const QImage half = numbered(100, 50);
        const QRect desktop(0, 0, 100, 50);
        const QList<QImage> cut = cutScreens(half, desktop, {{desktop, QSize(200, 100)}});
        QCOMPARE(cut[0].size(), QSize(200, 100));
        QCOMPARE(cut[0].pixel(199, 99), half.pixel(99, 49));
        QCOMPARE(cut[0].pixel(1, 1), half.pixel(0, 0));
        QCOMPARE(cut[0].pixel(2, 1), half.pixel(1, 0));
    }
};

QTEST_APPLESS_MAIN(PortalPictureTest)
#include "tst_portalpicture.moc"
