#pragma once
// KWin writes each screenshot into a pipe as raw pixels and describes them in its answer
// (width, height, bytes per line, and the pixel format as QImage numbers it); these turn the
// two into a screen's frozen image.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace duskell {

// What KWin's answer says of the pixels: "type" must be "raw".
struct KWinPixels {
    QSize size;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;

    qsizetype byteCount() const { return bytesPerLine * size.height(); }
};

// The description in KWin's answer `results`; throws std::runtime_error saying what is wrong
// with it (a type other than raw, a field missing, a format a QImage cannot hold, lines too
// short for their pixels).
KWinPixels kwinPixels(const QVariantMap& results);

// `bytes` (at least pixels.byteCount() of them) as an opaque Format_RGB32 image of
// `screenSize`: KWin's alpha dropped, and stretched where the screen's device size differs
// (a fractional scale rounded another way).
QImage kwinScreenImage(const QByteArray& bytes, const KWinPixels& pixels, QSize screenSize);

} // namespace duskell
