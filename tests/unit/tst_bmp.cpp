// The BMP decoder: every generated picture against the pixels it was made from, the refused
// ones, and the file rules (regular files only, the exact name, the path's own bytes).
#include "core/BmpDecoder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace duskell;

namespace {

constexpr QRgb Black = 0xFF000000;

// The generator's MANIFEST and PPM files (make_bmp_cases.py, run at build time).
const QString CasesDir = QStringLiteral(DUSKELL_BMP_CASES_DIR);

Text readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Text();
}

// A binary PPM ("P6 W H 255" and RGB bytes) as RGB32.
QImage readPpm(const QString& path) {
    const Text bytes = readFile(path);
    const QList<Text> head = bytes.left(32).split('\n');
    if (head.size() < 4 || head[0] != "P6")
        return {};
    const QList<Text> size = head[1].split(' ');
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
    if (bytes.size() != start + qsizetype(width) * height * 3)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + start);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3)
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    return image;
}

// A 16-bit bit-field picture of one row, each pixel given as its 16-bit value.
Text sixteenBitRow(std::initializer_list<quint16> pixels, quint32 red, quint32 green,
                   quint32 blue) {
    Text data;
    for (quint16 p : pixels)
        data.append(char(p & 0xFF)).append(char(p >> 8));
    while (data.size() % 4)
        data.append('\0');
    QByteArray file("BM");
    auto u32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](QByteArray& out, quint16 v) {
        out.append(char(v & 0xFF)).append(char(v >> 8));
    };
    const quint32 offset = 14 + 40 + 12;
    u32(file, offset + quint32(data.size()));
    u32(file, 0);
    u32(file, offset);
    u32(file, 40);
    u32(file, quint32(pixels.size()));
    u32(file, 1);
    u16(file, 1);
    u16(file, 16);
    u32(file, 3); // bit fields
    for (int i = 0; i < 5; ++i)
        u32(file, 0);
    u32(file, red);
    u32(file, green);
    u32(file, blue);
    return file + data;
}

} // namespace

class BmpTest : public QObject {
    Q_OBJECT

private slots:
    void generatedPictures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("refused");
        const QList<Text> lines = readFile(CasesDir + QStringLiteral("/MANIFEST")).split('\n');
        QVERIFY2(lines.size() > 60, "the generated pictures are missing");
        for (const Text& line : lines) {
            const QList<Text> fields = line.split(' ');
            if (fields.size() == 2)
                QTest::newRow(fields[0].constData())
                    << QString::fromLatin1(fields[0]) << (fields[1] == "refused");
        }
    }
    void generatedPictures() {
        QFETCH(QString, file);
        QFETCH(bool, refused);
        const QString path = CasesDir + QLatin1Char('/') + file;
        const std::optional<QImage> decoded = decodeBmp(readFile(path));
        // The file loader gives the same answer as the decoder.
        const std::optional<QImage> loaded = loadBmpFile(QFile::encodeName(path));
        QCOMPARE(loaded.has_value(), decoded.has_value());
        if (refused) {
            QVERIFY(!decoded);
            return;
        }
        QVERIFY(decoded);
        QCOMPARE(decoded->format(), QImage::Format_RGB32);
        QImage expected = readPpm(QString(path).replace(QLatin1String(".bmp"), ".ppm"));
        QVERIFY(!expected.isNull());
        QCOMPARE(decoded->size(), expected.size());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (decoded->pixel(x, y) != expected.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(decoded->pixel(x, y), 8, 16)
                                         .arg(expected.pixel(x, y), 8, 16)));
        QCOMPARE(*loaded, *decoded);
    }

    // The widened channels, written out: full 5- and 6-bit values are 255, not 248 or 252.
    void sixteenBitChannelsSpanTheFullRange_data() {
        QTest::addColumn<Text>("file");
        QTest::addColumn<QList<QRgb>>("pixels");
        QTest::newRow("5-5-5") << sixteenBitRow({0x7FFF, 0x0000, 0x4210, 0x0421, 0x7C00}, 0x7C00,
                                                0x03E0, 0x001F)
                               << QList<QRgb>{0xFFFFFFFF, 0xFF000000, 0xFF848484, 0xFF080808,
                                              0xFFFF0000};
        QTest::newRow("5-6-5") << sixteenBitRow({0xFFFF, 0x07E0, 0x0400, 0x0020, 0x001F}, 0xF800,
                                                0x07E0, 0x001F)
                               << QList<QRgb>{0xFFFFFFFF, 0xFF00FF00, 0xFF008200, 0xFF000400,
                                              0xFF0000FF};
    }
    void sixteenBitChannelsSpanTheFullRange() {
        QFETCH(Text, file);
        QFETCH(QList<QRgb>, pixels);
        const std::optional<QImage> decoded = decodeBmp(file);
        QVERIFY(decoded);
        for (int x = 0; x < pixels.size(); ++x)
            QCOMPARE(decoded->pixel(x, 0), pixels[x]);
    }

    // A cut file decodes to the same picture every time, its missing part black.
    void cutFileIsTheSameEveryTime() {
        const Text whole = readFile(CasesDir + QStringLiteral("/rgb24.bmp"));
        const Text cut = whole.left(whole.size() - 40);
        const std::optional<QImage> first = decodeBmp(cut);
        QVERIFY(first);
        QCOMPARE(first->pixel(first->width() - 1, 0), Black); // the top row comes last
        for (int i = 0; i < 3; ++i) {
            QImage garbage(first->size(), QImage::Format_RGB32);
            garbage.fill(0xFF123456); // leaves freed memory non-black for the next allocation
            garbage = QImage();
            QCOMPARE(*decodeBmp(cut), *first);
        }
    }

    // Only a regular file under exactly the given name, read without blocking.
    void onlyTheNamedRegularFile_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<bool>("loads");
        QTest::newRow("the file") << Text("picture.bmp") << true;
        QTest::newRow("no suffix guessed") << Text("picture") << false;
        QTest::newRow("no other suffix") << Text("picture.BMP") << false;
        QTest::newRow("name not valid UTF-8") << Text("caf\xE9 \xFF.bmp") << true;
        QTest::newRow("FIFO") << Text("fifo.bmp") << false;
        QTest::newRow("folder") << Text("folder.bmp") << false;
        QTest::newRow("/dev/zero") << Text("/dev/zero") << false;
        QTest::newRow("link to /dev/zero") << Text("zero.bmp") << false;
        QTest::newRow("link to the file") << Text("link.bmp") << true;
        QTest::newRow("NUL inside") << Text("picture.bmp\0x", 13) << false;
    }
    void onlyTheNamedRegularFile() {
        QFETCH(Text, name);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        const Text good = readFile(CasesDir + QStringLiteral("/pal8.bmp"));
        const Text folder = QFile::encodeName(dir.path()) + '/';
        auto write = [&](const Text& file) {
            QFile out(QFile::decodeName(folder + file));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(good) == good.size());
        };
        write("picture.bmp");
        // A name that is not UTF-8 goes to the file system as the bytes it is.
        const Text odd = folder + "caf\xE9 \xFF.bmp";
        FILE* raw = std::fopen(odd.constData(), "wb");
        QVERIFY(raw &&
                std::fwrite(good.constData(), 1, size_t(good.size()), raw) == size_t(good.size()));
        std::fclose(raw);
        // QTemporaryDir cannot remove a name it cannot decode: this test removes it itself.
        const auto removeOdd = qScopeGuard([&] { ::unlink(odd.constData()); });
        QCOMPARE(::mkfifo((folder + "fifo.bmp").constData(), 0600), 0);
        QCOMPARE(::mkdir((folder + "folder.bmp").constData(), 0700), 0);
        QCOMPARE(::symlink("/dev/zero", (folder + "zero.bmp").constData()), 0);
        QCOMPARE(::symlink("picture.bmp", (folder + "link.bmp").constData()), 0);

        const Text path = name.startsWith('/') ? name : folder + name;
        const std::optional<QImage> picture = loadBmpFile(path);
        QCOMPARE(picture.has_value(), loads);
        if (loads)
            QCOMPARE(picture->size(), QSize(13, 5));
    }
};

QTEST_GUILESS_MAIN(BmpTest)
#include "tst_bmp.moc"
