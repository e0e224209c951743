#include "SurfacePainting.h"

namespace duskell {

QSize toDevice(QSize size, qreal ratio) {
    return {qRound(size.width() * ratio), qRound(size.height() * ratio)};
}

QRect toLogical(const QRect& deviceArea, qreal ratio) {
    return QRectF(deviceArea.x() / ratio, deviceArea.y() / ratio, deviceArea.width() / ratio,
                  deviceArea.height() / ratio)
        .toAlignedRect();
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
