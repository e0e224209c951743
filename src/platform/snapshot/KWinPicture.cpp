#include "platform/snapshot/KWinPicture.h"

#include <QVariant>
#include <stdexcept>

namespace duskell {

namespace {

[[noreturn]] void unreadable(const QString& why) {
    throw std::runtime_error(why.toStdString());
}

// A field KWin sends as an unsigned number; absent or of another type, the answer is no
// screenshot answer.
quint32 unsignedField(const QVariantMap& results, const QString& name) {
    const QVariant value = results.value(name);
    bool ok = false;
    const quint32 number = value.toUInt(&ok);
    if (!value.isValid() || !ok)
        unreadable(QStringLiteral("KWin's answer has no \"%1\"").arg(name));
    return number;
}

} // namespace

KWinPixels kwinPixels(const QVariantMap& results) {
    const QString type = results.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("raw"))
        unreadable(QStringLiteral("KWin sent pixels of type \"%1\", not raw").arg(type));
    const quint32 width = unsignedField(results, QStringLiteral("width"));
    const quint32 height = unsignedField(results, QStringLiteral("height"));
    const quint32 stride = unsignedField(results, QStringLiteral("stride"));
    const quint32 format = unsignedField(results, QStringLiteral("format"));
    // Sizes beyond what a QImage holds, or pixels no QImage format stores, cannot be shown.
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        unreadable(QStringLiteral("KWin sent a picture of %1 x %2 pixels").arg(width).arg(height));
    if (format == QImage::Format_Invalid || format >= QImage::NImageFormats)
        unreadable(
            QStringLiteral("KWin sent pixels in format %1, which Qt does not know").arg(format));
    KWinPixels pixels{QSize(int(width), int(height)), qsizetype(stride), QImage::Format(format)};
    const int depth = QImage::toPixelFormat(pixels.format).bitsPerPixel();
    if (depth < 8 || qsizetype(stride) * 8 < qsizetype(width) * depth)
        unreadable(QStringLiteral("KWin sent lines of %1 bytes for %2 pixels in format %3")
                       .arg(stride)
                       .arg(width)
                       .arg(format));
    return pixels;
}

QImage kwinScreenImage(const QByteArray& bytes, const KWinPixels& pixels, QSize screenSize) {
    if (bytes.size() < pixels.byteCount())
        unreadable(QStringLiteral("KWin sent %1 bytes of a picture of %2")
                       .arg(bytes.size())
                       .arg(pixels.byteCount()));
    // Read in place: the conversion makes the copy the image keeps.
    const QImage raw(reinterpret_cast<const uchar*>(bytes.constData()), pixels.size.width(),
                     pixels.size.height(), pixels.bytesPerLine, pixels.format);
    // A picture already in RGB32 would still point into `bytes`: copy it, and make its top
    // bytes opaque, as RGB32 promises (KWin leaves them as its buffer had them).
    QImage image;
    if (raw.format() == QImage::Format_RGB32) {
        image = raw.copy();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] |= 0xFF000000u;
        }
    } else {
        image = raw.convertToFormat(QImage::Format_RGB32);
    }
    if (image.size() != screenSize)
        image = image.scaled(screenSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace duskell
