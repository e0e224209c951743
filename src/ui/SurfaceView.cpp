#include "SurfaceView.h"

#include "SurfacePainting.h"
#include "platform/X11SharedImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace duskell {

SurfaceView::SurfaceView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the Surface; nothing behind it needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect SurfaceView::deviceRect() const {
    return {QPoint(0, 0), toDevice(size(), devicePixelRatioF())};
}

QRect SurfaceView::widgetArea(const QRect& deviceArea) const {
    return toLogical(deviceArea, devicePixelRatioF());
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
    const QPoint offset = mapTo(window(), QPoint(0, 0)) * devicePixelRatioF();
    if (!putOnX11Window(surface_, static_cast<uint32_t>(window()->winId()), deviceArea,
                        deviceRect(), offset))
        handBackWindow(); // Qt paints the window after all
}

void SurfaceView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintSurface(painter, surface_.image(), devicePixelRatioF(), event->region());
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
