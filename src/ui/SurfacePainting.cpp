#include "SurfacePainting.h"

#include "platform/X11SharedImage.h"

#include <cstring>

namespace duskell {

QSize toDevice(QSize size, qreal ratio) {
    return {qRound(size.width() * ratio), qRound(size.height() * ratio)};
}

QRect toLogical(const QRect& deviceArea, qreal ratio) {
    return QRectF(deviceArea.x() / ratio, deviceArea.y() / ratio, deviceArea.width() / ratio,
                  deviceArea.height() / ratio)
        .toAlignedRect();
}

bool putOnX11Window(Surface& surface, uint32_t window, const QRect& deviceArea,
                    const QRect& deviceRect, QPoint offset) {
    const QRect area = deviceArea.intersected(deviceRect);
    if (area.isEmpty())
        return true;
    if (!x11::matchesScreen(window))
        return false; // a window of another depth: Qt converts the pixels for it
    if (!surface.image().isNull() && !x11::isShared(surface.image())) {
        // Pixels in memory of our own (a copy made on write, a picture composed here): moved
        // into memory the server reaches, which the Surface then keeps.
        QImage shared = x11::newSharedImage(surface.image().size());
        if (shared.isNull())
            return false; // no shared memory now
        const QImage& own = surface.image();
        for (int y = 0; y < own.height(); ++y)
            std::memcpy(shared.scanLine(y), own.constScanLine(y),
                        static_cast<size_t>(own.width()) * 4);
        surface.assign(shared);
    }
    const QRect picture = surface.image().rect().intersected(area);
    if (!picture.isEmpty())
        x11::put(window, surface.image(), picture, picture.topLeft() + offset);
    // Beyond the picture (or without one) the window is black.
    for (const QRect& rest : QRegion(area).subtracted(picture))
        x11::fillBlack(window, rest.translated(offset));
    // The server reads the pixels when it gets to the request: the Surface may change only
    // after that.
    x11::sync();
    return true;
}

void paintSurface(QPainter& painter, QImage frame, qreal ratio, const QRegion& region) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The Surface is in device pixels: telling the image the window's ratio makes Qt place
    // it 1:1 on the device instead of scaling it by that ratio. The painter is clipped to the
    // region being repainted, so a small update copies only its own pixels.
    const QRect picture = frame.isNull() ? QRect() : toLogical(frame.rect(), ratio);
    for (const QRect& rest : region.subtracted(picture))
        painter.fillRect(rest, Qt::black);
    if (!frame.isNull()) {
        frame.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(0, 0), frame);
    }
}

} // namespace duskell
