#include "SurfaceView.h"

#include <QMouseEvent>
#include <QPainter>

namespace duskell {

SurfaceView::SurfaceView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the Surface; nothing behind it needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect SurfaceView::widgetArea(const QRect& deviceArea) const {
    const qreal ratio = devicePixelRatioF();
    const QRectF area(deviceArea.x() / ratio, deviceArea.y() / ratio, deviceArea.width() / ratio,
                      deviceArea.height() / ratio);
    return area.toAlignedRect();
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The Surface is in device pixels: telling the image the window's ratio makes Qt place
    // it 1:1 on the device instead of scaling it by that ratio. The painter is clipped to the
    // region being repainted, so a small update copies only its own pixels.
    QImage frame = surface_.image(); // shares the pixels, no copy
    frame.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), frame);
}

void SurfaceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    QWidget::mousePressEvent(event);
}

void SurfaceView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && leftPressed_ &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        leftPressed_ = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

} // namespace duskell
