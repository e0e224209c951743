// Where each Wayland output lies on a picture of the whole desktop, and how its part is brought
// to the output's native size.
#include "core/OutputLayout.h"

#include <QTest>

using namespace duskell;

// Follows an output from what the compositor reports to the pixels meant for it. layoutRect and
// nativeSize read a report, areasOnPicture scales the layout from the united extent to the
// picture's size, and toNativeSize brings a part to the output's own pixels. screenDeviceSize is
// checked apart, as it starts from Qt's logical size and ratio. The expected values are worked out
// by hand or built with simple pixel loops. The metatype declarations let reports stand in the
// test tables and must stay outside any namespace.
Q_DECLARE_METATYPE(OutputReport)
Q_DECLARE_METATYPE(QList<OutputReport>)

namespace {

// `mode` is the size before turning. `transform` counts as in wl_output: 1 to 3 are quarter turns,
// 4 to 7 the same with a flip, so odd values swap width and height. An empty `logical` stands for
// an output without xdg_output; `position` keeps its default.
OutputReport output(QSize mode, int scale, QRect logical, int transform = 0) {
    OutputReport report;
    report.mode = mode;
    report.scale = scale;
    report.logical = logical;
    report.transform = transform;
    return report;
}

// A picture whose every pixel tells where it came from.
QImage numbered(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // Multiplying by an odd number modulo 256 gives no value twice, so red tells apart columns
    // below 256 and green tells apart rows. Pixel (3, 2) becomes red 21, green 26, blue 5.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 & 0xFF, y * 13 & 0xFF, (x + y) & 0xFF));
    return image;
}

// Every pixel of `picture` made an `f` x `f` block, as a compositor enlarges by repeating.
QImage blocks(const QImage& picture, int f) {
    QImage large(picture.width() * f, picture.height() * f, QImage::Format_RGB32);
    // Integer division picks the source pixel: with `f` at 3, columns 3, 4 and 5 all read column
    // 1.
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, picture.pixel(x / f, y / f));
    return large;
}

} // namespace

class OutputLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // What each compositor says of its outputs and the size of the portal's picture, and where
    // each output must be found on it at what native size.
    void outputsOnThePortalsPicture_data() {
        QTest::addColumn<QList<OutputReport>>("outputs");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QList<QSize>>("native");

        QTest::newRow("sway: 2 beside 1, grim's picture at 2")
            << QList<OutputReport>{output({1600, 1200}, 2, {0, 0, 800, 600}),
                                   output({800, 600}, 1, {800, 0, 800, 600})}
            << QSize(3200, 1200) << QList<QRect>{{0, 0, 1600, 1200}, {1600, 0, 1600, 1200}}
            << QList<QSize>{{1600, 1200}, {800, 600}};
        // KWin's virtual outputs share one mode: the one at 2 is half as large in the layout.
        QTest::newRow("KWin: 2 beside 1 of one mode, picture at 2")
            << QList<OutputReport>{output({1280, 960}, 2, {0, 0, 640, 480}),
                                   output({1280, 960}, 1, {640, 0, 1280, 960})}
            << QSize(3840, 1920) << QList<QRect>{{0, 0, 1280, 960}, {1280, 0, 2560, 1920}}
            << QList<QSize>{{1280, 960}, {1280, 960}};
        // Mutter's default layout places outputs by device pixels and says so through
        // xdg_output: the logical size is the physical one.
        QTest::newRow("GNOME default layout: 2 beside 1")
            << QList<OutputReport>{output({1600, 1200}, 2, {0, 0, 1600, 1200}),
                                   output({800, 600}, 1, {1600, 0, 800, 600})}
            << QSize(2400, 1200) << QList<QRect>{{0, 0, 1600, 1200}, {1600, 0, 800, 600}}
            << QList<QSize>{{1600, 1200}, {800, 600}};
        QTest::newRow("GNOME default layout: 2 beside 2")
            << QList<OutputReport>{output({1600, 1200}, 2, {0, 0, 1600, 1200}),
                                   output({1600, 1200}, 2, {1600, 0, 1600, 1200})}
            << QSize(3200, 1200) << QList<QRect>{{0, 0, 1600, 1200}, {1600, 0, 1600, 1200}}
            << QList<QSize>{{1600, 1200}, {1600, 1200}};
        QTest::newRow("a picture in logical pixels: 2 beside 1")
            << QList<OutputReport>{output({1600, 1200}, 2, {0, 0, 800, 600}),
                                   output({800, 600}, 1, {800, 0, 800, 600})}
            << QSize(1600, 600) << QList<QRect>{{0, 0, 800, 600}, {800, 0, 800, 600}}
            << QList<QSize>{{1600, 1200}, {800, 600}};
        // wl_output says 2 for 1.5; only xdg_output's logical size tells the real scale.
        QTest::newRow("1.5 beside 1, picture at 1.5")
            << QList<OutputReport>{output({1800, 1200}, 2, {0, 0, 1200, 800}),
                                   output({800, 600}, 1, {1200, 0, 800, 600})}
            << QSize(3000, 1200) << QList<QRect>{{0, 0, 1800, 1200}, {1800, 0, 1200, 900}}
            << QList<QSize>{{1800, 1200}, {800, 600}};
        QTest::newRow("1.5 beside 1, grim's picture at 2")
            << QList<OutputReport>{output({1800, 1200}, 2, {0, 0, 1200, 800}),
                                   output({800, 600}, 1, {1200, 0, 800, 600})}
            << QSize(4000, 1600) << QList<QRect>{{0, 0, 2400, 1600}, {2400, 0, 1600, 1200}}
            << QList<QSize>{{1800, 1200}, {800, 600}};
        // The compositor rounds 1600 / 1.5: the outputs still meet on the picture.
        QTest::newRow("1.5 with a rounded logical width, picture at 2")
            << QList<OutputReport>{output({1600, 1200}, 2, {0, 0, 1067, 800}),
                                   output({800, 600}, 1, {1067, 0, 800, 600})}
            << QSize(3734, 1600) << QList<QRect>{{0, 0, 2134, 1600}, {2134, 0, 1600, 1200}}
            << QList<QSize>{{1600, 1200}, {800, 600}};
        QTest::newRow("turned by 90, left of and above the origin")
            << QList<OutputReport>{output({1920, 1080}, 1, {-1080, -200, 1080, 1920}, 1),
                                   output({1280, 720}, 1, {0, 0, 1280, 720}, 2)}
            << QSize(2360, 1920) << QList<QRect>{{0, 0, 1080, 1920}, {1080, 200, 1280, 720}}
            << QList<QSize>{{1080, 1920}, {1280, 720}};
        QTest::newRow("flipped and turned by 270, stacked")
            << QList<OutputReport>{output({1280, 1024}, 1, {0, 0, 1024, 1280}, 7),
                                   output({1024, 768}, 1, {0, 1280, 1024, 768}, 4)}
            << QSize(1024, 2048) << QList<QRect>{{0, 0, 1024, 1280}, {0, 1280, 1024, 768}}
            << QList<QSize>{{1024, 1280}, {1024, 768}};
    }

    void outputsOnThePortalsPicture() {
        QFETCH(QList<OutputReport>, outputs);
        QFETCH(QSize, picture);
        QFETCH(QList<QRect>, areas);
        QFETCH(QList<QSize>, native);
        // Starts null, which adds nothing to a union, so the origin is not drawn into the extent.
        // The extent must be complete before any area is worked out, since both the offset and the
        // factor depend on it.
        QRect extent;
        QList<QRect> layout;
        for (const OutputReport& report : outputs) {
            layout.append(layoutRect(report));
            extent |= layout.last();
        }
        QCOMPARE(areasOnPicture(extent, picture, layout), areas);
        QList<QSize> sizes;
        for (const OutputReport& report : outputs)
            sizes.append(nativeSize(report));
        QCOMPARE(sizes, native);
    }

    // Without xdg_output: wl_output's position, and the native size over the integer scale.
    void layoutWithoutXdgOutput() {
        // The empty rectangle makes layoutRect fall back: 2560 x 1440 over 2 is 1280 x 720. The
        // second report, with transform 3, must be turned as well, to 1080 x 1920.
        OutputReport doubled = output({2560, 1440}, 2, {});
        OutputReport turned = output({1920, 1080}, 1, {}, 3);
        turned.position = QPoint(1280, 0);
        QCOMPARE(layoutRect(doubled), QRect(0, 0, 1280, 720));
        QCOMPARE(layoutRect(turned), QRect(1280, 0, 1080, 1920));
    }

    // The picture's size on each screen, and device pixels per logical pixel there: what Qt's
    // window buffer will be, except where the compositor lays outputs out in device pixels and
    // Qt's logical size is the native one, or where at a fractional scale our windows draw
    // buffers of their own (`own`), which are the output's native size.
    void screenDeviceSizes_data() {
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("told");
        QTest::addColumn<OutputReport>("report");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QSize>("device");
        QTest::addColumn<qreal>("deviceRatio");
        for (const bool own : {false, true}) {
            const QByteArray buffers = own ? ", own buffers" : "";
            QTest::newRow("nothing told, ratio 2" + buffers)
                << QSize(800, 600) << 2.0 << false << OutputReport() << own << QSize(1600, 1200)
                << 2.0;
            QTest::newRow("scale 2 in a logical layout" + buffers)
                << QSize(800, 600) << 2.0 << true << output({1600, 1200}, 2, {0, 0, 800, 600})
                << own << QSize(1600, 1200) << 2.0;
            QTest::newRow("KWin, scale 2 beside an output of the same mode at 1" + buffers)
                << QSize(640, 480) << 2.0 << true << output({1280, 960}, 2, {0, 0, 640, 480}) << own
                << QSize(1280, 960) << 2.0;
            QTest::newRow("KWin, scale 1 beside an output of the same mode at 2" + buffers)
                << QSize(1280, 960) << 1.0 << true << output({1280, 960}, 1, {640, 0, 1280, 960})
                << own << QSize(1280, 960) << 1.0;
            QTest::newRow("GNOME default layout, scale 2" + buffers)
                << QSize(1600, 1200) << 2.0 << true << output({1600, 1200}, 2, {0, 0, 1600, 1200})
                << own << QSize(1600, 1200) << 2.0;
            QTest::newRow("GNOME default layout, turned, scale 2" + buffers)
                << QSize(1200, 1600) << 2.0 << true
                << output({1600, 1200}, 2, {1600, 0, 1200, 1600}, 3) << own << QSize(1200, 1600)
                << 2.0;
            QTest::newRow("scale 1" + buffers)
                << QSize(800, 600) << 1.0 << true << output({800, 600}, 1, {1600, 0, 800, 600})
                << own << QSize(800, 600) << 1.0;
            // Without xdg_output's logical size a fractional scale cannot be told from 2.
            QTest::newRow("1.5, no xdg_output" + buffers)
                << QSize(900, 600) << 2.0 << true << output({1800, 1200}, 2, {}) << own
                << QSize(1800, 1200) << 2.0;
        }
        // Qt 6.4 draws at its integer ratio, 2, and the compositor shrinks that buffer.
        QTest::newRow("1.5: Qt's buffer")
            << QSize(1200, 800) << 2.0 << true << output({1800, 1200}, 2, {0, 0, 1200, 800})
            << false << QSize(2400, 1600) << 2.0;
        // Our own buffers are the mode's size, 1:1 on the device.
        QTest::newRow("1.5: own buffers")
            << QSize(1200, 800) << 2.0 << true << output({1800, 1200}, 2, {0, 0, 1200, 800}) << true
            << QSize(1800, 1200) << 1.5;
        QTest::newRow("1.5 turned a quarter: own buffers")
            << QSize(800, 1200) << 2.0 << true << output({1800, 1200}, 2, {0, 0, 800, 1200}, 1)
            << true << QSize(1200, 1800) << 1.5;
        QTest::newRow("1.25: own buffers")
            << QSize(800, 600) << 2.0 << true << output({1000, 750}, 2, {0, 0, 800, 600}) << true
            << QSize(1000, 750) << 1.25;
        QTest::newRow("2.5 (Qt's ratio 3): own buffers")
            << QSize(800, 600) << 3.0 << true << output({2000, 1500}, 3, {800, 0, 800, 600}) << true
            << QSize(2000, 1500) << 2.5;
    }

    void screenDeviceSizes() {
        QFETCH(QSize, logical);
        QFETCH(qreal, ratio);
        QFETCH(bool, told);
        QFETCH(OutputReport, report);
        QFETCH(bool, own);
        QFETCH(QSize, device);
        QFETCH(qreal, deviceRatio);
        const OutputReport* said = told ? &report : nullptr;
        QCOMPARE(screenDeviceSize(logical, ratio, said, own), device);
        QCOMPARE(screenDeviceRatio(ratio, said, own), deviceRatio);
    }

    void integerReductionIsExactForRepeatedPixels() {
        const QImage own = numbered(40, 30);
        for (int f : {2, 3}) {
            // The mean of equal pixels is that pixel, so nothing may be lost. The factor 3 guards
            // against code that handles only halving.
            const QImage back = toNativeSize(blocks(own, f), own.size());
            QCOMPARE(back, own);
        }
    }

    void integerReductionTakesEachBlocksMean_data() {
        QTest::addColumn<QSize>("native");
        // Pixels are listed row by row. Halves round up: (0 + 100 + 10 + 20) / 4 = 32.5 gives 33,
        // and 526 / 4 = 131.5 gives 132.
        QTest::addColumn<QList<QRgb>>("expected");
        // The fixture: 4 x 2 pixels, red 0 100 200 255 on the top row, 10 20 30 41 below.
        QTest::newRow("2 x 2") << QSize(2, 1) << QList<QRgb>{qRgb(33, 0, 0), qRgb(132, 0, 0)};
        // Each axis has its own factor, here 2 across and 1 down: 455 / 2 = 227.5 gives 228, and
        // 71 / 2 = 35.5 gives 36.
        QTest::newRow("2 across") << QSize(2, 2)
                                  << QList<QRgb>{qRgb(50, 0, 0), qRgb(228, 0, 0), qRgb(15, 0, 0),
                                                 qRgb(36, 0, 0)};
        // One mean over all eight pixels: 656 / 8 = 82. Averaging the rounded 33 and 132 of the
        // first row again would give 83, so reducing in stages is not the same.
        QTest::newRow("4 x 2") << QSize(1, 1) << QList<QRgb>{qRgb(82, 0, 0)};
    }

    void integerReductionTakesEachBlocksMean() {
        QFETCH(QSize, native);
        QFETCH(QList<QRgb>, expected);
        QImage fixture(4, 2, QImage::Format_RGB32);
        const int red[2][4] = {{0, 100, 200, 255}, {10, 20, 30, 41}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                fixture.setPixel(x, y, qRgb(red[y][x], 0, 0));
        const QImage reduced = toNativeSize(fixture, native);
        // Checked before the loops, because a smaller image would make them read pixels outside
        // it; QCOMPARE leaves the test on failure.
        QCOMPARE(reduced.size(), native);
        QList<QRgb> pixels;
        for (int y = 0; y < native.height(); ++y)
            for (int x = 0; x < native.width(); ++x)
                pixels.append(reduced.pixel(x, y));
        QCOMPARE(pixels, expected);
    }

    void integerEnlargementRepeatsPixels() {
        const QImage own = numbered(9, 7);
        // Neighbouring pixels of `own` differ, so any blending between them would show up here.
        QCOMPARE(toNativeSize(own, QSize(18, 14)), blocks(own, 2));
    }

    void theNativeSizeIsTakenAsItIs() {
        QImage own = numbered(16, 8).convertToFormat(QImage::Format_ARGB32);
        // A fully transparent pixel must keep its colour and become opaque. Passing through a
        // premultiplied format would turn it to black.
        own.setPixel(3, 3, qRgba(1, 2, 3, 0));
        const QImage same = toNativeSize(own, QSize(16, 8));
        QCOMPARE(same.format(), QImage::Format_RGB32);
        QCOMPARE(same.pixel(3, 3), qRgb(1, 2, 3));
        const QImage rgb = numbered(16, 8);
        // Equal addresses show that an RGB32 image of the right size shares its data and is not
        // copied. constBits is used because bits could detach the image and change the address.
        QCOMPARE(toNativeSize(rgb, rgb.size()).constBits(), rgb.constBits());
    }

    void otherFactorsAreResampledSmoothly() {
        QImage flat(2400, 1600, QImage::Format_RGB32);
        flat.fill(qRgb(90, 140, 210));
        // 2400 / 1800 is 4/3, no whole factor, so neither block means nor repetition fits. A flat
        // colour must survive the resampling unchanged, even in the corners, where a filter that
        // mixed in something from beyond the edge would show.
        const QImage reduced = toNativeSize(flat, QSize(1800, 1200));
        QCOMPARE(reduced.size(), QSize(1800, 1200));
        QCOMPARE(reduced.format(), QImage::Format_RGB32);
        QCOMPARE(reduced.pixel(0, 0), qRgb(90, 140, 210));
        QCOMPARE(reduced.pixel(1799, 1199), qRgb(90, 140, 210));
    }
};

// No application object is needed, as the tests work on plain values and QImage.
QTEST_APPLESS_MAIN(OutputLayoutTest)
#include "tst_outputlayout.moc"
