// Picture files of every type the farewell shows: PNG, JPEG and WebP against the same picture
// as a 24-bit BMP (read by our own reader), types known by content, and the refusals.
#include "core/BmpDecoder.h"
#include "core/PictureFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace duskell;

namespace {

// A 24-bit Windows BMP of `image`: BITMAPINFOHEADER, rows bottom-up, each padded to four bytes.
Text bmp24(const QImage& image) {
    // Rounds up to a multiple of four: 13 pixels take 39 bytes, and (39 + 3) & ~3 gives 40.
    const int rowBytes = (image.width() * 3 + 3) & ~3;
    Text file("BM");
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](quint16 v) {
        file.append(char(v & 0xFF)).append(char(v >> 8));
    };
    // The file size: 14 bytes of file header, 40 of info header, then the rows. For the 13 x 7
    // test picture that is 54 + 40 * 7 = 334.
    u32(14 + 40 + rowBytes * image.height());
    u32(0);
    // Where the pixels start, at byte 54, right after both headers as there is no palette.
    u32(14 + 40);
    u32(40);
    u32(quint32(image.width()));
    u32(quint32(image.height()));
    u16(1);
    u16(24);
    // Compression, image size, both resolutions and both colour counts. Zero stands for
    // uncompressed and for defaults, and these 24 bytes complete the 40-byte header.
    for (int i = 0; i < 6; ++i)
        u32(0);
    for (int y = image.height() - 1; y >= 0; --y) {
        Text row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            row.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
        }
        // Zero bytes up to rowBytes, one of them for a 39-byte row. Without them each following
        // row would be read shifted.
        row.append(Text(rowBytes - row.size(), '\0'));
        file += row;
    }
    return file;
}

// Colours that a careless conversion would change: primaries, greys, and odd values.
QImage testPicture() {
    // Thirteen pixels make a 24-bit row of 39 bytes, so the BMP rows need padding and a reader
    // that ignores it is caught.
    QImage image(13, 7, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y,
                qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF, (x * y * 29 + 3) & 0xFF));
    // Different primaries in opposite corners reveal a flipped picture or swapped red and blue.
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(12, 6, qRgb(0, 0, 255));
    return image;
}

// Returns empty bytes when Qt cannot write the format, for instance without its plugin, so callers
// have to check before they blame the reader. A quality of -1 leaves the choice to the writer.
Text encoded(const QImage& image, const char* format, int quality = -1) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// The checksum PNG chunks carry: start with all ones, take bits lowest first, invert at the end.
quint32 crc32(const Text& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data. Both are stored high
// byte first, unlike the BMP fields above. An empty chunk such as IEND still gets all its fields.
Text pngChunk(const Text& type, const Text& data) {
    Text chunk;
    auto be32 = [&](quint32 v) {
        for (int i = 3; i >= 0; --i)
            chunk.append(char((v >> (8 * i)) & 0xFF));
    };
    be32(quint32(data.size()));
    chunk += type + data;
    be32(crc32(type + data));
    return chunk;
}

// A PNG whose header claims width x height one-bit grey pixels; its pixel data is one empty
// zlib stream, so only a reader that believes the header before decoding can be fooled.
Text hugePngHeader(quint32 width, quint32 height) {
    Text ihdr;
    for (quint32 v : {width, height})
        for (int i = 3; i >= 0; --i)
            ihdr.append(char((v >> (8 * i)) & 0xFF));
    // Bit depth 1, colour type 0 (grey), then compression, filter and interlace 0. With the two
    // sizes this makes the 13 bytes an IHDR must have.
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    // The checksums are correct, so a reader cannot turn the file down for a damaged chunk before
    // it gets to the size. The explicit lengths keep the zero bytes inside the literals.
    return Text("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", Text("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", {});
}

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void typesShowTheSamePixels_data() {
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QImage>("expected");
        const QImage picture = testPicture();
        const std::optional<QImage> fromBmp = decodeBmp(bmp24(picture));
        // A failure here returns before any row is added, so no format is measured against a
        // broken yardstick.
        QVERIFY(fromBmp);
        QCOMPARE(*fromBmp, picture); // the yardstick itself
        QTest::newRow("PNG, lossless") << encoded(picture, "png") << *fromBmp;
        // Grey loses the colours, so the expected picture takes the same trip through Grayscale8
        // before it is widened to RGB32.
        QTest::newRow("PNG of 8-bit grey")
            << encoded(picture.convertToFormat(QImage::Format_Grayscale8), "png")
            << picture.convertToFormat(QImage::Format_Grayscale8)
                   .convertToFormat(QImage::Format_RGB32);
        // At quality 100 Qt's WebP writer works without loss; a lower one would change pixels and
        // break the exact comparison.
        QTest::newRow("WebP, lossless") << encoded(picture, "webp", 100) << *fromBmp;
        // JPEG changes pixels when it is written, so the yardstick is Qt's decoding of these same
        // bytes, not the original picture.
        const Text jpeg = encoded(picture, "jpeg", 90);
        QTest::newRow("JPEG, as Qt decodes it")
            << jpeg << QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
        // Transparent parts stand on black, as the border does.
        QImage translucent(2, 1, QImage::Format_ARGB32);
        // White hidden under zero alpha: a loader that merely dropped the alpha would show white
        // here instead of black.
        translucent.setPixel(0, 0, qRgba(255, 255, 255, 0));
        translucent.setPixel(1, 0, qRgba(200, 100, 50, 255));
        QImage onBlack(2, 1, QImage::Format_RGB32);
        onBlack.setPixel(0, 0, qRgb(0, 0, 0));
        onBlack.setPixel(1, 0, qRgb(200, 100, 50));
        QTest::newRow("PNG with transparency") << encoded(translucent, "png") << onBlack;
    }

    void typesShowTheSamePixels() {
        QFETCH(Text, bytes);
        QFETCH(QImage, expected);
        // Catches a format that Qt could not encode, which would otherwise look like a loading
        // failure.
        QVERIFY(!bytes.isEmpty());
        QTemporaryDir dir;
        // Without an extension the content alone can tell the type.
        const QString path = dir.filePath("picture");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Writes out what is still buffered, so the loader finds the whole file.
        file.close();
        const LoadedPicture loaded = loadPictureFile(QFile::encodeName(path));
        QVERIFY2(loaded.image, qPrintable(loaded.failure));
        // QImage comparison looks at pixels, and the format is a promise of its own, so it is
        // checked separately.
        QCOMPARE(loaded.image->format(), QImage::Format_RGB32);
        QCOMPARE(*loaded.image, expected);
    }

    void bmpStaysOnOurReader() {
        // Our reader widens 5-bit channels to the full range and takes a cut file: exactly as
        // decodeBmp, whatever Qt's own BMP reader would make of it.
        const Text bmp = bmp24(testPicture());
        // One padded row of the 13-pixel picture is 40 bytes. Rows are stored bottom first, so the
        // cut takes away the top row.
        const Text cut = bmp.left(bmp.size() - 40);
        const LoadedPicture whole = decodePicture(bmp), shortened = decodePicture(cut);
        QVERIFY(whole.image && shortened.image);
        QCOMPARE(*whole.image, *decodeBmp(bmp));
        QCOMPARE(*shortened.image, *decodeBmp(cut));
    }

    void namesDoNotDecide_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Text>("bytes");
        QTest::addColumn<QString>("failure"); // "" when shown
        const QImage picture = testPicture();
        const Text png = encoded(picture, "png");
        QTest::newRow("PNG named .bmp") << "photo.bmp" << png << "";
        QTest::newRow("BMP named .png") << "photo.png" << bmp24(picture) << "";
        QTest::newRow("JPEG named .webp") << "photo.webp" << encoded(picture, "jpeg") << "";
        QTest::newRow("text named .png") << "notes.png" << Text("MESS0=x\n")
                                         << "not a picture Duskell reads (BMP, PNG, JPEG or WebP)";
        QTest::newRow("GIF") << "anim.gif" << Text("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)
                             << "not a picture Duskell reads";
        // Half the file still begins with the PNG signature, so the type is recognised and the
        // refusal has to name PNG rather than an unknown type.
        QTest::newRow("truncated PNG")
            << "cut.png" << png.left(png.size() / 2) << "The PNG picture cannot be read";
        // 8192 * 8960 = 73,400,320 pixels, which is 70 * 1,048,576. The message must come from the
        // size in the header, as the file holds no pixels to decode.
        QTest::newRow("70 Mi pixels") << "huge.png" << hugePngHeader(8192, 8960)
                                      << "The picture has 70.0 Mi pixels; Duskell shows pictures "
                                         "of at most 64 Mi pixels.";
        QTest::newRow("empty file") << "empty.png" << Text() << "not a picture Duskell reads";
    }

    void namesDoNotDecide() {
        QFETCH(QString, name);
        QFETCH(Text, bytes);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const LoadedPicture loaded = loadPictureFile(QFile::encodeName(file.fileName()));
        if (failure.isEmpty()) {
            QVERIFY2(loaded.image, qPrintable(loaded.failure));
            QCOMPARE(loaded.image->size(), testPicture().size());
            // The one row with this ending holds a JPEG, whose pixels differ slightly from the
            // original, so its size is all that is compared.
            if (!name.endsWith(".webp")) // the lossless ones, pixel for pixel
                QCOMPARE(*loaded.image, testPicture());
        } else {
            QVERIFY(!loaded.image);
            // The rows give just a part of the message, which leaves the wording around it free to
            // change.
            QVERIFY2(loaded.failure.contains(failure), qPrintable(loaded.failure));
        }
    }

    void notAFileIsRefused() {
        // A device that can be opened but has no end: reading until the end of the file would not
        // return, so the loader has to refuse it in some other way.
        const LoadedPicture zero = loadPictureFile("/dev/zero");
        QVERIFY(!zero.image);
        QVERIFY(!zero.failure.isEmpty());
    }
};

QTEST_GUILESS_MAIN(PicturesTest)
#include "tst_pictures.moc"
