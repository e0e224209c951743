// KWin's raw screenshot: the description in its answer, and its bytes as a screen's image.
#include "platform/snapshot/KWinPicture.h"

#include <QTest>
#include <stdexcept>

using namespace duskell;

namespace {

// Builds the map of results that comes with a raw KWin screenshot, has kwinPixels turn it into a
// checked description, and hands that description with the pixel bytes to kwinScreenImage for an
// image of the screen's size. Accepted input must come out as opaque RGB32, whichever byte order,
// line padding or size it had. Refused input must throw std::runtime_error with text that names
// the offending value. A function ending in _data fills the table for the test of the same name,
// which then runs once for each row.
QVariantMap answer(quint32 width, quint32 height, quint32 stride, quint32 format,
                   const QString& type = QStringLiteral("raw")) {
    return {{QStringLiteral("type"), type},     {QStringLiteral("width"), width},
            {QStringLiteral("height"), height}, {QStringLiteral("stride"), stride},
            {QStringLiteral("format"), format}, {QStringLiteral("scale"), 1.0}};
}

} // namespace

class KWinPictureTest : public QObject {
    Q_OBJECT

private slots:
    // Two pixels a line, two lines, each line padded to `stride` with bytes that must not show.
    void eachFormatGivesTheSamePixels_data() {
        // QFETCH finds a column by its name and exact type, so the rows cast the format enumerator
        // to int and the test fetches both numbers as int.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("stride");
        QTest::addColumn<QByteArray>("bytes");
        // The pixels: orange and teal, then navy and white. In memory: 32-bit formats of the
        // ARGB family hold blue, green, red, alpha; the RGBA family red, green, blue, alpha.
        const QByteArray pad("\xEE\xEE\xEE\xEE", 4);
        // The length 8 is given because the bytes hold zeros, at which a QByteArray made from the
        // bare literal would end. Two pixels of 4 bytes and 4 of padding make the stride of 12.
        QTest::newRow("RGB32, its top bytes left at zero")
            << int(QImage::Format_RGB32) << 12
            << QByteArray("\x10\x80\xF0\x00\xA0\xB0\x20\x00", 8) + pad +
                   QByteArray("\x70\x05\x01\x00\xFF\xFF\xFF\x00", 8) + pad;
        QTest::newRow("ARGB32")
            << int(QImage::Format_ARGB32) << 8
            << QByteArray("\x10\x80\xF0\xFF\xA0\xB0\x20\xFF\x70\x05\x01\xFF\xFF\xFF\xFF\xFF", 16);
        // With alpha at 0xFF a premultiplied colour equals the plain one, so the expected pixels
        // stay the same.
        QTest::newRow("ARGB32, premultiplied, opaque")
            << int(QImage::Format_ARGB32_Premultiplied) << 12
            << QByteArray("\x10\x80\xF0\xFF\xA0\xB0\x20\xFF", 8) + pad +
                   QByteArray("\x70\x05\x01\xFF\xFF\xFF\xFF\xFF", 8) + pad;
        QTest::newRow("RGBX8888")
            << int(QImage::Format_RGBX8888) << 8
            << QByteArray("\xF0\x80\x10\xFF\x20\xB0\xA0\xFF\x01\x05\x70\xFF\xFF\xFF\xFF\xFF", 16);
        QTest::newRow("RGBA8888, premultiplied, opaque")
            << int(QImage::Format_RGBA8888_Premultiplied) << 8
            << QByteArray("\xF0\x80\x10\xFF\x20\xB0\xA0\xFF\x01\x05\x70\xFF\xFF\xFF\xFF\xFF", 16);
        // Three bytes a pixel make 6 for a line, and two of padding bring it to 8. A reader that
        // ignored the stride would start the second line at the padding.
        QTest::newRow("RGB888, lines padded")
            << int(QImage::Format_RGB888) << 8
            << QByteArray("\xF0\x80\x10\x20\xB0\xA0\xEE\xEE\x01\x05\x70\xFF\xFF\xFF\xEE\xEE", 16);
    }

    void eachFormatGivesTheSamePixels() {
        QFETCH(int, format);
        QFETCH(int, stride);
        QFETCH(QByteArray, bytes);
        const KWinPixels pixels = kwinPixels(answer(2, 2, quint32(stride), quint32(format)));
        QCOMPARE(pixels.size, QSize(2, 2));
        // The padding of the last line counts too: a stride of 12 over two lines makes 24 bytes,
        // although only 16 hold pixels.
        QCOMPARE(pixels.byteCount(), qsizetype(stride) * 2);
        const QImage image = kwinScreenImage(bytes, pixels, QSize(2, 2));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image.devicePixelRatio(), 1.0);
        // Read whole words: an RGB32 image must hold 0xFF in the top byte, whatever KWin sent.
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(0));
        const auto* bottom = reinterpret_cast<const QRgb*>(image.constScanLine(1));
        // The first pixel is stored as 10 80 F0 or F0 80 10, depending on the format, and either
        // must read as red F0, green 80, blue 10.
        QCOMPARE(top[0], 0xFFF08010u);
        QCOMPARE(top[1], 0xFF20B0A0u);
        QCOMPARE(bottom[0], 0xFF010570u);
        QCOMPARE(bottom[1], 0xFFFFFFFFu);
    }

    void theImageOutlivesKWinsBytes() {
        QByteArray bytes("\x10\x80\xF0\xFF\xA0\xB0\x20\xFF", 8);
        const QImage image =
            kwinScreenImage(bytes, kwinPixels(answer(2, 1, 8, QImage::Format_RGB32)), QSize(2, 1));
        // Overwriting comes before freeing: an image that still pointed into this buffer would now
        // read zeros, whereas freed memory might happen to keep the old pixels.
        bytes.fill('\0');
        bytes.clear();
        QCOMPARE(image.pixel(0, 0), 0xFFF08010u);
    }

    // A screen whose device size KWin rounds another way: stretched to the screen's.
    void anotherSizeIsStretchedToTheScreen() {
        // Every byte is 0x40, alpha included, yet the expected qRgb has alpha 0xFF, so alpha must
        // be dropped without darkening the colour. One flat colour keeps the result independent of
        // how the stretching mixes pixels. Going from 2 x 2 to 3 x 4 also changes the proportions,
        // which must not be preserved.
        const QByteArray bytes(2 * 2 * 4, '\x40');
        const QImage image =
            kwinScreenImage(bytes, kwinPixels(answer(2, 2, 8, QImage::Format_ARGB32)), QSize(3, 4));
        QCOMPARE(image.size(), QSize(3, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(image.pixel(x, y), qRgb(0x40, 0x40, 0x40));
    }

    // Each row spoils one thing in an otherwise good answer, and `named` is the piece of the error
    // text that must point to it.
    void answersThatDescribeNoScreenshotAreRefused_data() {
        QTest::addColumn<QVariantMap>("results");
        QTest::addColumn<QString>("named");
        const quint32 rgb32 = QImage::Format_RGB32;
        QTest::newRow("not raw") << answer(2, 2, 8, rgb32, QStringLiteral("png"))
                                 << QStringLiteral("\"png\"");
        QVariantMap noWidth = answer(2, 2, 8, rgb32);
        noWidth.remove(QStringLiteral("width"));
        QTest::newRow("no width") << noWidth << QStringLiteral("\"width\"");
        QVariantMap textStride = answer(2, 2, 8, rgb32);
        textStride.insert(QStringLiteral("stride"), QStringLiteral("wide"));
        QTest::newRow("stride not a number") << textStride << QStringLiteral("\"stride\"");
        QTest::newRow("no pixels") << answer(0, 2, 8, rgb32) << QStringLiteral("0 x 2");
        // The stride is right for the width, 40000 x 4 = 160000, so the size alone is the reason
        // to refuse.
        QTest::newRow("too large")
            << answer(40000, 2, 160000, rgb32) << QStringLiteral("40000 x 2");
        QTest::newRow("invalid format") << answer(2, 2, 8, 0) << QStringLiteral("format 0");
        QTest::newRow("unknown format") << answer(2, 2, 8, 999) << QStringLiteral("format 999");
        // Two RGB32 pixels need 8 bytes, so 7 is the nearest stride that must fail.
        QTest::newRow("lines too short") << answer(2, 2, 7, rgb32) << QStringLiteral("7 bytes");
    }

    void answersThatDescribeNoScreenshotAreRefused() {
        QFETCH(QVariantMap, results);
        QFETCH(QString, named);
        try {
            kwinPixels(results);
            // Reached only if nothing was thrown. QFAIL then records the failure, and the handler
            // below does not take it for a refusal.
            QFAIL("accepted");
        } catch (const std::runtime_error& refused) {
            QVERIFY2(QString::fromUtf8(refused.what()).contains(named), refused.what());
        }
    }

    void tooFewBytesAreRefused() {
        // The description is valid and made outside the try block, so only the byte check can
        // satisfy the handler. It calls for 8 x 2 = 16 bytes and gets 15.
        const KWinPixels pixels = kwinPixels(answer(2, 2, 8, QImage::Format_RGB32));
        try {
            kwinScreenImage(QByteArray(15, '\0'), pixels, QSize(2, 2));
            QFAIL("accepted");
        } catch (const std::runtime_error& refused) {
            QVERIFY2(QString::fromUtf8(refused.what()).contains(QLatin1String("15 bytes")),
                     refused.what());
        }
    }
};

// The test needs no display, since QImage works without a QGuiApplication.
QTEST_GUILESS_MAIN(KWinPictureTest)
#include "tst_kwinpicture.moc"
