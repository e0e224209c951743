// A wlroots compositor's copy of an output as the screen's picture: every pixel format it may
// offer, padded rows, rows stored bottom first, every turn of an output; and which copy belongs
// to which screen.
#include "platform/snapshot/ScreencopyPicture.h"
#include "platform/snapshot/WlrScreenCopies.h"

#include <QTest>
#include <stdexcept>

using namespace duskell;

Q_DECLARE_METATYPE(duskell::OutputTransform)

namespace {

using Grid = QList<QList<QRgb>>;

Grid gridOf(const QImage& image) {
    Grid grid;
    for (int y = 0; y < image.height(); ++y) {
        QList<QRgb> row;
        for (int x = 0; x < image.width(); ++x)
            row.append(image.pixel(x, y));
        grid.append(row);
    }
    return grid;
}

// XRGB8888 bytes of a 3 x 2 frame buffer whose pixels are 0x000001 to 0x000006 (a to f),
// each row padded with four bytes that must not show. In memory a pixel is blue, green, red,
// then its unused byte (left at zero: the picture must still be opaque).
const QByteArray SixPixels("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\xEE\xEE\xEE\xEE"
                           "\x04\x00\x00\x00\x05\x00\x00\x00\x06\x00\x00\x00\xEE\xEE\xEE\xEE",
                           32);
constexpr QRgb a = 0xFF000001, b = 0xFF000002, c = 0xFF000003, d = 0xFF000004, e = 0xFF000005,
               f = 0xFF000006;

ScreencopyPixels sixPixels(OutputTransform transform = OutputTransform::Normal,
                           bool yInverted = false) {
    return {quint32(ShmFormat::XRGB8888), QSize(3, 2), 16, yInverted, transform};
}

const uchar* data(const QByteArray& bytes) {
    return reinterpret_cast<const uchar*>(bytes.constData());
}

} // namespace

class ScreencopyPictureTest : public QObject {
    Q_OBJECT

private slots:
    // One pixel, orange (0xF08010), in each format, and a second one after it, teal
    // (0x20B0A0), its unused or alpha byte other than opaque: the picture is opaque anyway,
    // its colours not darkened by a premultiplication.
    void everyFormatGivesTheSamePixels_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QRgb>("first");
        QTest::addColumn<QRgb>("second");
        const auto row = [](const char* bytes) {
            return QByteArray(bytes, 8);
        };
        QTest::newRow("XRGB8888") << quint32(ShmFormat::XRGB8888)
                                  << row("\x10\x80\xF0\x00\xA0\xB0\x20\x00") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("ARGB8888, half transparent")
            << quint32(ShmFormat::ARGB8888) << row("\x10\x80\xF0\x80\xA0\xB0\x20\x00")
            << 0xFFF08010u << 0xFF20B0A0u;
        QTest::newRow("XBGR8888") << quint32(ShmFormat::XBGR8888)
                                  << row("\xF0\x80\x10\x00\x20\xB0\xA0\x00") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("ABGR8888") << quint32(ShmFormat::ABGR8888)
                                  << row("\xF0\x80\x10\xFF\x20\xB0\xA0\x40") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("RGBX8888") << quint32(ShmFormat::RGBX8888)
                                  << row("\x00\x10\x80\xF0\x00\xA0\xB0\x20") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("RGBA8888") << quint32(ShmFormat::RGBA8888)
                                  << row("\x7F\x10\x80\xF0\x00\xA0\xB0\x20") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("BGRX8888") << quint32(ShmFormat::BGRX8888)
                                  << row("\x00\xF0\x80\x10\x00\x20\xB0\xA0") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        QTest::newRow("BGRA8888") << quint32(ShmFormat::BGRA8888)
                                  << row("\xFF\xF0\x80\x10\x01\x20\xB0\xA0") << 0xFFF08010u
                                  << 0xFF20B0A0u;
        // Ten bits a colour: red 0x3FF, green 0x200, blue 0x001 is 0xFF8000 to the nearest
        // eight-bit values; then pure blue, 0x3FF.
        QTest::newRow("XRGB2101010")
            << quint32(ShmFormat::XRGB2101010) << row("\x01\x00\xF8\x3F\xFF\x03\x00\x00")
            << 0xFFFF8000u << 0xFF0000FFu;
        QTest::newRow("ARGB2101010")
            << quint32(ShmFormat::ARGB2101010) << row("\x01\x00\xF8\x7F\xFF\x03\x00\xC0")
            << 0xFFFF8000u << 0xFF0000FFu;
        QTest::newRow("XBGR2101010")
            << quint32(ShmFormat::XBGR2101010) << row("\xFF\x03\x18\x00\x00\x00\xF0\x3F")
            << 0xFFFF8000u << 0xFF0000FFu;
        QTest::newRow("ABGR2101010")
            << quint32(ShmFormat::ABGR2101010) << row("\xFF\x03\x18\xC0\x00\x00\xF0\xFF")
            << 0xFFFF8000u << 0xFF0000FFu;
    }

    void everyFormatGivesTheSamePixels() {
        QFETCH(quint32, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QRgb, first);
        QFETCH(QRgb, second);
        const ScreencopyPixels pixels{format, QSize(2, 1), 8, false, OutputTransform::Normal};
        QVERIFY(screencopyPixelsProblem(pixels).isEmpty());
        const QImage image = screencopyImage(data(bytes), pixels, QSize(2, 1));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(gridOf(image), Grid({{first, second}}));
    }

    // The padding after each row never shows; a frame stored bottom row first is put top
    // first.
    void paddedRowsInEitherOrder() {
        QCOMPARE(gridOf(screencopyImage(data(SixPixels), sixPixels(), QSize(3, 2))),
                 Grid({{a, b, c}, {d, e, f}}));
        QCOMPARE(gridOf(screencopyImage(data(SixPixels), sixPixels(OutputTransform::Normal, true),
                                        QSize(3, 2))),
                 Grid({{d, e, f}, {a, b, c}}));
    }

    // The frame buffer holds the output's picture turned as the output is (counter-clockwise,
    // the flipped ones mirrored first); the screen shows it upright again.
    void everyTurnUndone_data() {
        QTest::addColumn<OutputTransform>("transform");
        QTest::addColumn<Grid>("shown");
        QTest::newRow("normal") << OutputTransform::Normal << Grid({{a, b, c}, {d, e, f}});
        QTest::newRow("90") << OutputTransform::Rotated90 << Grid({{d, a}, {e, b}, {f, c}});
        QTest::newRow("180") << OutputTransform::Rotated180 << Grid({{f, e, d}, {c, b, a}});
        QTest::newRow("270") << OutputTransform::Rotated270 << Grid({{c, f}, {b, e}, {a, d}});
        QTest::newRow("flipped") << OutputTransform::Flipped << Grid({{c, b, a}, {f, e, d}});
        QTest::newRow("flipped 90") << OutputTransform::Flipped90 << Grid({{a, d}, {b, e}, {c, f}});
        QTest::newRow("flipped 180") << OutputTransform::Flipped180 << Grid({{d, e, f}, {a, b, c}});
        QTest::newRow("flipped 270")
            << OutputTransform::Flipped270 << Grid({{f, c}, {e, b}, {d, a}});
    }

    void everyTurnUndone() {
        QFETCH(OutputTransform, transform);
        QFETCH(Grid, shown);
        const ScreencopyPixels pixels = sixPixels(transform);
        const QSize size(int(shown.first().size()), int(shown.size()));
        QCOMPARE(shownSize(pixels), size);
        QCOMPARE(gridOf(screencopyImage(data(SixPixels), pixels, size)), shown);
    }

    // Stored bottom row first on an output turned a quarter: the rows put right first, then
    // the turn undone.
    void bottomFirstAndTurned() {
        QCOMPARE(gridOf(screencopyImage(data(SixPixels),
                                        sixPixels(OutputTransform::Rotated90, true), QSize(2, 3))),
                 Grid({{a, d}, {b, e}, {c, f}}));
    }

    // A copy already upright in RGB32's order is the picture itself, made opaque where it
    // lies (its padding left alone); any other is left as it is, for screencopyImage().
    void uprightCopiesUsedInPlace() {
        QByteArray bytes = SixPixels;
        QVERIFY(makeShownInPlace(reinterpret_cast<uchar*>(bytes.data()), sixPixels()));
        QCOMPARE(bytes, QByteArray("\x01\x00\x00\xFF\x02\x00\x00\xFF\x03\x00\x00\xFF"
                                   "\xEE\xEE\xEE\xEE\x04\x00\x00\xFF\x05\x00\x00\xFF"
                                   "\x06\x00\x00\xFF\xEE\xEE\xEE\xEE",
                                   32));
        for (const ScreencopyPixels& other :
             {sixPixels(OutputTransform::Rotated90), sixPixels(OutputTransform::Normal, true),
              ScreencopyPixels{quint32(ShmFormat::XBGR8888), QSize(3, 2), 16, false, {}}}) {
            QByteArray untouched = SixPixels;
            QVERIFY(!makeShownInPlace(reinterpret_cast<uchar*>(untouched.data()), other));
            QCOMPARE(untouched, SixPixels);
        }
    }

    // A screen whose device size Qt rounded another way gets the picture stretched to it.
    void stretchedToTheScreensSize() {
        const QByteArray grey("\x80\x80\x80\x00\x80\x80\x80\x00"
                              "\x80\x80\x80\x00\x80\x80\x80\x00",
                              16);
        const QImage image = screencopyImage(
            data(grey), {quint32(ShmFormat::XRGB8888), QSize(2, 2), 8, false, {}}, QSize(3, 3));
        QCOMPARE(image.size(), QSize(3, 3));
        QCOMPARE(gridOf(image), Grid(3, QList<QRgb>(3, 0xFF808080u)));
    }

    // Copies Duskell cannot read are refused before any buffer is made, with the reason.
    void unreadableCopiesRefused_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("transform");
        QTest::addColumn<QString>("reason");
        QTest::newRow("RGB565") << 0x36314752u << QSize(2, 2) << 8 << 0
                                << QStringLiteral("pixel format 0x36314752");
        QTest::newRow("rows too short")
            << quint32(ShmFormat::XRGB8888) << QSize(2, 2) << 7 << 0 << QStringLiteral("7 bytes");
        QTest::newRow("no pixels")
            << quint32(ShmFormat::XRGB8888) << QSize(0, 2) << 8 << 0 << QStringLiteral("0 x 2");
        QTest::newRow("too wide") << quint32(ShmFormat::XRGB8888) << QSize(40000, 1) << 160000 << 0
                                  << QStringLiteral("40000 x 1");
        QTest::newRow("unknown transform")
            << quint32(ShmFormat::XRGB8888) << QSize(2, 2) << 8 << 8 << QStringLiteral("8");
    }

    void unreadableCopiesRefused() {
        QFETCH(quint32, format);
        QFETCH(QSize, size);
        QFETCH(int, stride);
        QFETCH(int, transform);
        QFETCH(QString, reason);
        const ScreencopyPixels pixels{format, size, stride, false, OutputTransform(transform)};
        const QString problem = screencopyPixelsProblem(pixels);
        QVERIFY2(problem.contains(reason), qPrintable(problem));
        const QByteArray bytes(64, '\0');
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 screencopyImage(data(bytes), pixels, QSize(2, 2)));
    }

    // Qt names a screen as the compositor names its output; without a name that matches, the
    // output at the screen's place; two outputs mirrored at one place cannot be told apart.
    void copyForEachScreen() {
        const QList<OutputCopy> copies{{QStringLiteral("HEADLESS-1"), QPoint(0, 0), {}},
                                       {QStringLiteral("HEADLESS-2"), QPoint(1280, 0), {}}};
        QCOMPARE(copyForScreen(copies, QStringLiteral("HEADLESS-2"), QPoint(0, 0)), 1);
        QCOMPARE(copyForScreen(copies, QStringLiteral("HEADLESS-1"), QPoint(1280, 0)), 0);
        QCOMPARE(copyForScreen(copies, QString(), QPoint(1280, 0)), 1);
        QCOMPARE(copyForScreen(copies, QStringLiteral("DP-3"), QPoint(0, 0)), 0);
        QCOMPARE(copyForScreen(copies, QStringLiteral("DP-3"), QPoint(5, 5)), -1);
        const QList<OutputCopy> mirrored{{QStringLiteral("A"), QPoint(0, 0), {}},
                                         {QStringLiteral("B"), QPoint(0, 0), {}}};
        QCOMPARE(copyForScreen(mirrored, QString(), QPoint(0, 0)), -1);
        QCOMPARE(copyForScreen(mirrored, QStringLiteral("B"), QPoint(0, 0)), 1);
    }
};

QTEST_APPLESS_MAIN(ScreencopyPictureTest)
#include "tst_screencopypicture.moc"
