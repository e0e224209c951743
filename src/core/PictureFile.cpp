/*
 * Turns a path or a block of bytes into an opaque image, or into a sentence saying why there is
 * none. loadPictureFile reads the file under a byte limit and passes the bytes to decodePicture,
 * which chooses the decoder from their first bytes. BMP data goes to decodeBmp; the other types go
 * through QImageReader, with the pixel limit applied before and after decoding, and then through
 * opaque.
 */
#include "PictureFile.h"

#include "BmpDecoder.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace duskell {
namespace {

// The Qt image format whose signature `bytes` starts with; empty for none of ours.
QByteArray sniffedFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    // RIFF is a container that other formats such as WAV use too, so the type at bytes 8 to 11 has
    // to match as well.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

// Counts in units of 1024 * 1024 with one decimal: 50331648 pixels give "48.0".
QString megapixels(qint64 pixels) {
    return QString::number(double(pixels) / (1024.0 * 1024.0), 'f', 1);
}

QString tooLarge(qint64 pixels) {
    return QStringLiteral("The picture has %1 Mi pixels; Duskell shows pictures of at most %2 Mi "
                          "pixels. Make it smaller.")
        .arg(megapixels(pixels))
        .arg(MaxPicturePixels / (1024 * 1024));
}

// Transparent parts on black, as the border around the picture.
QImage opaque(QImage image) {
    QImage onBlack;
    if (!image.hasAlphaChannel()) {
        onBlack = image.convertToFormat(QImage::Format_RGB32);
    } else {
        onBlack = QImage(image.size(), QImage::Format_RGB32);
        onBlack.fill(Qt::black);
        // Drawing blends by alpha, which a plain format conversion does not: a half-transparent
        // white pixel becomes mid grey on the black ground.
        QPainter painter(&onBlack);
        painter.drawImage(0, 0, image);
        // The painter has to let go of the image before the loop below writes to its lines
        // directly.
        painter.end();
    }
    // A decoder may leave the unused byte of an RGB32 pixel other than 0xFF (a lossless WebP
    // without alpha does): the picture is opaque, whatever its bytes say.
    for (int y = 0; y < onBlack.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(onBlack.scanLine(y));
        for (int x = 0; x < onBlack.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return onBlack;
}

} // namespace

LoadedPicture decodePicture(const QByteArray& bytes) {
    LoadedPicture result;
    if (bytes.startsWith("BM")) {
        result.image = decodeBmp(bytes);
        // decodeBmp gives an image or nothing, without a reason, so one sentence has to cover
        // every cause.
        if (!result.image)
            result.failure = QStringLiteral("The BMP picture is damaged, cut short, of a kind "
                                            "Duskell does not read, or larger than %1 Mi pixels.")
                                 .arg(MaxPicturePixels / (1024 * 1024));
        return result;
    }
    const QByteArray format = sniffedFormat(bytes);
    if (format.isEmpty()) {
        result.failure = QStringLiteral("The file is not a picture Duskell reads (%1), whatever "
                                        "its name.")
                             .arg(QLatin1String(PictureTypesText));
        return result;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Holds the reader to the format found from the signature; with detection left on, Qt could go
    // on to try its other image handlers.
    reader.setAutoDetectImageFormat(false);
    // The size comes from the header: a huge picture is refused before its pixels cost memory.
    const QSize size = reader.size();
    // One side is widened before multiplying: 65536 by 65536 would overflow a 32-bit int. A size
    // the reader cannot tell in advance is let through here and caught by the check after
    // decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels) {
        result.failure = tooLarge(qint64(size.width()) * size.height());
        return result;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.failure = QStringLiteral("The %1 picture cannot be read: %2.")
                             .arg(QString::fromLatin1(format).toUpper(), reader.errorString());
        return result;
    }
    // Covers a header that gave no size, or one that differs from what was decoded.
    if (qint64(image.width()) * image.height() > MaxPicturePixels) {
        result.failure = tooLarge(qint64(image.width()) * image.height());
        return result;
    }
    result.image = opaque(std::move(image));
    return result;
}

LoadedPicture loadPictureFile(const Text& path) {
    LoadedPicture result;
    // open() takes a C string and would stop at a zero byte, so such a path would name another
    // file than the one given.
    if (path.isEmpty() || path.contains('\0')) {
        result.failure = QStringLiteral("No picture file is named.");
        return result;
    }
    const std::optional<Text> bytes = readRegularFile(path.constData(), MaxPictureFileBytes);
    if (!bytes) {
        result.failure = QStringLiteral("It is missing, unreadable, not a regular file or "
                                        "larger than %1 MiB.")
                             .arg(MaxPictureFileBytes / (1024 * 1024));
        return result;
    }
    return decodePicture(*bytes);
}

} // namespace duskell
