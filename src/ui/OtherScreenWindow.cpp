#include "OtherScreenWindow.h"

#include "SurfacePainting.h"
#include "core/FadeSequence.h"
#include "platform/display/KeepComposited.h"
#include "platform/display/WaylandOutputs.h"

#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <utility>

namespace duskell {

OtherScreenWindow::OtherScreenWindow(QScreen* screen, DisplayPlatform platform)
    : screen_(screen), platform_(platform) {
    setSurfaceType(QSurface::RasterSurface);
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QStringLiteral("Duskell"));
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive())
            emit activated();
    });
}

OtherScreenWindow::~OtherScreenWindow() = default;

void OtherScreenWindow::setScene(QImage scene) {
    if (scene.isNull() || !screen_)
        surface_.assign(scene);
    else
        surface_.placeOnBlack(deviceSize(*screen_), std::move(scene));
}

QWindow* OtherScreenWindow::prepare() {
    create();
    painter_.settle(*this);
    if (!painter_.paintsItself() && screen_)
        ownBuffers_.settle(*this, deviceSize(*screen_));
    keepComposited(*this, platform_);
    return this;
}

QSize OtherScreenWindow::deviceSize(const QScreen& screen) {
    return screenDeviceSize(screen);
}

QRect OtherScreenWindow::deviceRect() const {
    return {QPoint(0, 0), toDevice(size(), devicePixelRatio())};
}

RepaintArea OtherScreenWindow::present() {
    return {this, deviceRect()};
}

void OtherScreenWindow::present(const QRect& deviceArea) {
    if (!isVisible() || deviceArea.isEmpty())
        return;
    // Ours show whether Qt counts the window exposed or not (see OwnBuffersPainter::put).
    if (ownBuffers_.paintsItself()) {
        if (!ownBuffers_.put(surface_, deviceArea))
            paintWithQt(deviceRect()); // Qt paints it all from here on
        return;
    }
    if (!isExposed())
        return; // the exposure paints it all
    if (painter_.paintsItself()) {
        if (painter_.put(surface_, deviceArea, deviceRect()))
            return;
        paintWithQt(deviceRect()); // another depth, or no shared memory now: Qt paints it all
        return;
    }
    paintWithQt(deviceArea);
}

void OtherScreenWindow::paintWithQt(const QRect& deviceArea) {
    if (!backingStore_)
        backingStore_ = std::make_unique<QBackingStore>(this);
    if (backingStore_->size() != size())
        backingStore_->resize(size());
    const qreal ratio = devicePixelRatio();
    const QRect area = toLogical(deviceArea, ratio).intersected(QRect(QPoint(0, 0), size()));
    if (area.isEmpty())
        return;
    backingStore_->beginPaint(area);
    {
        QPainter painter(backingStore_->paintDevice());
        painter.setClipRect(area);
        // Under our own buffers Qt's surface only needs to be there: black.
        paintSurface(painter, ownBuffers_.paintsItself() ? QImage() : surface_.image(), ratio,
                     area);
    }
    backingStore_->endPaint();
    backingStore_->flush(area);
    painter_.backgroundNoLongerNeeded();
}

bool OtherScreenWindow::isBlack() const {
    return surface_.image().isNull();
}

QImage OtherScreenWindow::scene() const {
    return isBlack() ? QImage() : surface_.image();
}

RepaintArea OtherScreenWindow::darken(const Pattern& pattern) {
    if (isBlack())
        return {};
    // Darkened in place: nothing is ever drawn over this scene, so it needs no working copy.
    duskell::darken(surface_, pattern);
    return present();
}

RepaintArea OtherScreenWindow::blackOut() {
    if (isBlack())
        return {};
    surface_.assign(QImage()); // the scene's memory goes now
    return present();
}

void OtherScreenWindow::showOnScreen() {
    if (screen_) {
        setScreen(screen_);
        setGeometry(screen_->geometry());
    }
    prepare();
    showFullScreen();
}

void OtherScreenWindow::exposeEvent(QExposeEvent* event) {
    QWindow::exposeEvent(event);
    if (!isExposed())
        return;
    if (ownBuffers_.paintsItself()) {
        // Ours first: Qt's black buffer then maps the window with them on top.
        const bool shown = ownBuffers_.putAll(surface_);
        paintWithQt(deviceRect());
        if (shown)
            return;
    }
    present(deviceRect());
    // The server painted the frozen scene it was given to show while mapping; the window's
    // own pixels stand there now.
    if (painter_.paintsItself())
        painter_.backgroundNoLongerNeeded();
}

void OtherScreenWindow::mousePressEvent(QMouseEvent* event) {
    click_.pressed(*event);
    // A context menu opens on the press, as it does over the program's widgets on Linux.
    if (event->button() == Qt::RightButton)
        emit menuRequested(event->globalPosition().toPoint());
}

void OtherScreenWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (click_.released(*event, QRect(QPoint(0, 0), size())))
        emit clicked();
}

void OtherScreenWindow::keyPressEvent(QKeyEvent* event) {
    // The menu key opens the menu in the middle of the screen, as it does over the program's
    // widgets.
    if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit menuRequested(mapToGlobal(QPoint(width() / 2, height() / 2)));
        return;
    }
    emit keyPressed(event);
}

} // namespace duskell
