#include "SurfaceView.h"

#include "SurfacePainting.h"
#include "platform/display/WaylandOutputs.h"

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
    if (painter_.paintsItself()) {
        putOnWindow(deviceArea);
        return;
    }
    if (ownBuffers_.paintsItself()) {
        putOwnBuffers(deviceArea);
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
    QWindow* shown = window()->windowHandle();
    if (!shown || painter_.paintsItself())
        return;
    painter_.settle(*shown); // once: after a hand-back the view stays with Qt's painting
    if (!painter_.paintsItself() && shown->screen()) {
        ownBuffers_.settle(*shown, screenDeviceSize(*shown->screen()));
        // Our buffers go up as the window is first exposed, before Qt paints it.
        if (ownBuffers_.paintsItself())
            shown->installEventFilter(this);
        return;
    }
    if (painter_.paintsItself()) {
        // Qt neither paints the window nor keeps its screen-sized copy; the view answers the
        // window's exposures itself.
        window()->setUpdatesEnabled(false);
        shown->installEventFilter(this);
    }
}

void SurfaceView::handBackWindow() {
    window()->windowHandle()->removeEventFilter(this);
    window()->setUpdatesEnabled(true);
    update();
}

void SurfaceView::putOwnBuffers(const QRect& deviceArea) {
    if (!ownBuffers_.put(surface_, deviceArea))
        update(); // Qt paints the whole view from here on
}

bool SurfaceView::eventFilter(QObject* watched, QEvent* event) {
    if (ownBuffers_.paintsItself() && event->type() == QEvent::Expose &&
        watched == window()->windowHandle() && window()->windowHandle()->isExposed() &&
        isVisible() && !ownBuffers_.putAll(surface_))
        update();
    if (painter_.paintsItself() && event->type() == QEvent::Expose &&
        watched == window()->windowHandle() && window()->windowHandle()->isExposed() &&
        isVisible()) {
        putOnWindow(deviceRect());
        // The window's first exposure is over: the server painted the frozen scene it was
        // given to show while mapping, and the view has put the same pixels on it since.
        if (painter_.paintsItself())
            painter_.backgroundNoLongerNeeded();
    }
    return QWidget::eventFilter(watched, event);
}

void SurfaceView::putOnWindow(const QRect& deviceArea) {
    const QPoint offset = mapTo(window(), QPoint(0, 0)) * devicePixelRatioF();
    if (!painter_.put(surface_, deviceArea, deviceRect(), offset))
        handBackWindow(); // Qt paints the window after all
}

void SurfaceView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Under our own buffers Qt's surface only needs to be there: black.
    paintSurface(painter, ownBuffers_.paintsItself() ? QImage() : surface_.image(),
                 devicePixelRatioF(), event->region());
    // Painted by Qt: whatever background the window was given to map with is not needed.
    painter_.backgroundNoLongerNeeded();
}

void SurfaceView::mousePressEvent(QMouseEvent* event) {
    click_.pressed(*event);
    QWidget::mousePressEvent(event);
}

void SurfaceView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = click_.released(*event, rect());
    QWidget::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

} // namespace duskell
