#include "SurfaceView.h"

#include "platform/X11SharedImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <cstring>

namespace duskell {

SurfaceView::SurfaceView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the Surface; nothing behind it needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect SurfaceView::deviceRect() const {
    const qreal ratio = devicePixelRatioF();
    return {0, 0, qRound(width() * ratio), qRound(height() * ratio)};
}

QRect SurfaceView::widgetArea(const QRect& deviceArea) const {
    const qreal ratio = devicePixelRatioF();
    const QRectF area(deviceArea.x() / ratio, deviceArea.y() / ratio, deviceArea.width() / ratio,
                      deviceArea.height() / ratio);
    return area.toAlignedRect();
}

void SurfaceView::present(const QRect& deviceArea) {
    if (!isVisible() || deviceArea.isEmpty())
        return;
    if (paintsItself_) {
        putOnWindow(deviceArea);
        return;
    }
    const QWindow* shown = window()->windowHandle();
    if (shown && shown->isExposed())
        repaint(widgetArea(deviceArea));
    else
        update(widgetArea(deviceArea)); // painted when the window comes on the screen
}

void SurfaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown with its window, just before the window maps: Qt has painted nothing of it yet.
    settlePainting();
}

void SurfaceView::settlePainting() {
    if (decided_)
        return;
    decided_ = true;
    // Whether the window has the screen's depth is asked only at the first put, once the
    // windows are up: nothing is painted before that.
    if (x11::sharedImagesOffered())
        takeOverWindow();
}

void SurfaceView::takeOverWindow() {
    paintsItself_ = true;
    // Qt neither paints the window nor keeps its screen-sized copy; the view answers the
    // window's exposures itself.
    window()->setUpdatesEnabled(false);
    window()->windowHandle()->installEventFilter(this);
    x11::leaveFrameSync(static_cast<uint32_t>(window()->winId()));
}

void SurfaceView::handBackWindow() {
    paintsItself_ = false;
    window()->windowHandle()->removeEventFilter(this);
    window()->setUpdatesEnabled(true);
    update();
}

bool SurfaceView::eventFilter(QObject* watched, QEvent* event) {
    if (paintsItself_ && event->type() == QEvent::Expose && watched == window()->windowHandle() &&
        window()->windowHandle()->isExposed() && isVisible()) {
        putOnWindow(deviceRect());
        // The window's first exposure is over: the server painted the frozen scene it was
        // given to show while mapping, and the view has put the same pixels on it since.
        if (!backgroundDropped_ && paintsItself_) {
            backgroundDropped_ = true;
            x11::dropBackground(static_cast<uint32_t>(window()->winId()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SurfaceView::putOnWindow(const QRect& deviceArea) {
    const QRect area = deviceArea.intersected(deviceRect());
    if (area.isEmpty())
        return;
    if (!x11::matchesScreen(static_cast<uint32_t>(window()->winId()))) {
        handBackWindow(); // a window of another depth: Qt converts the pixels for it
        return;
    }
    if (!surface_.image().isNull() && !x11::isShared(surface_.image())) {
        // Pixels in memory of our own (a copy made on write, a picture composed here): moved
        // into memory the server reaches, which the Surface then keeps.
        QImage shared = x11::newSharedImage(surface_.image().size());
        if (shared.isNull()) {
            handBackWindow(); // no shared memory now: Qt paints the window after all
            return;
        }
        const QImage& own = surface_.image();
        for (int y = 0; y < own.height(); ++y)
            std::memcpy(shared.scanLine(y), own.constScanLine(y),
                        static_cast<size_t>(own.width()) * 4);
        surface_.assign(shared);
    }
    const auto window = static_cast<uint32_t>(this->window()->winId());
    const QPoint offset = mapTo(this->window(), QPoint(0, 0)) * devicePixelRatioF();
    const QRect picture = surface_.image().rect().intersected(area);
    if (!picture.isEmpty())
        x11::put(window, surface_.image(), picture, picture.topLeft() + offset);
    // Beyond the picture (or without one) the view is black.
    for (const QRect& rest : QRegion(area).subtracted(picture))
        x11::fillBlack(window, rest.translated(offset));
    // The server reads the pixels when it gets to the request: the Surface may change only
    // after that.
    x11::sync();
}

void SurfaceView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The Surface is in device pixels: telling the image the window's ratio makes Qt place
    // it 1:1 on the device instead of scaling it by that ratio. The painter is clipped to the
    // region being repainted, so a small update copies only its own pixels.
    QImage frame = surface_.image(); // shares the pixels, no copy
    const QRect picture = frame.isNull() ? QRect() : widgetArea(frame.rect());
    for (const QRect& rest : event->region().subtracted(picture))
        painter.fillRect(rest, Qt::black);
    if (!frame.isNull()) {
        frame.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), frame);
    }
    if (!backgroundDropped_ && window()->windowHandle()) {
        // Painted by Qt: whatever background the window was given to map with is not needed.
        backgroundDropped_ = true;
        x11::dropBackground(static_cast<uint32_t>(window()->winId()));
    }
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
