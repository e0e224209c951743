#include "ScreenWindow.h"

#include "SurfaceView.h"
#include "core/FadeSequence.h"

#include <QContextMenuEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace duskell {

ScreenWindow::ScreenWindow(QScreen* screen) : screen_(screen) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Duskell"));
    // Only the screen window ends the program when it closes; this one goes with it.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SurfaceView(this);
    layout->addWidget(view_);
    view_->hide(); // shown with the window, once it is mapped
    connect(view_, &SurfaceView::clicked, this, &ScreenWindow::clicked);

    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

void ScreenWindow::setScene(QImage scene) {
    Surface& surface = view_->surface();
    if (scene.isNull() || !screen_ || scene.size() == deviceSize(*screen_)) {
        surface.assign(scene); // the snapshot's own pixels: no copy
        return;
    }
    // A picture of another size: on black, from the top-left, never scaled.
    Surface picture;
    picture.assign(scene);
    scene = QImage();
    const QSize size = deviceSize(*screen_);
    surface.setSize(size.width(), size.height());
    surface.draw(0, 0, picture);
}

QWindow* ScreenWindow::prepare() {
    winId();
    view_->settlePainting();
    return windowHandle();
}

RepaintArea ScreenWindow::present() {
    return {view_, view_->deviceRect()};
}

QSize ScreenWindow::deviceSize(const QScreen& screen) {
    const qreal ratio = screen.devicePixelRatio();
    return {qRound(screen.geometry().width() * ratio), qRound(screen.geometry().height() * ratio)};
}

bool ScreenWindow::isBlack() const {
    return view_->surface().image().isNull();
}

QImage ScreenWindow::scene() const {
    return isBlack() ? QImage() : view_->surface().image();
}

RepaintArea ScreenWindow::darken(const Pattern& pattern) {
    if (isBlack())
        return {};
    // Darkened in place: nothing is ever drawn over this scene, so it needs no working copy.
    duskell::darken(view_->surface(), pattern);
    return present();
}

RepaintArea ScreenWindow::blackOut() {
    if (isBlack())
        return {};
    view_->surface().assign(QImage()); // the scene's memory goes now
    return present();
}

void ScreenWindow::showOnScreen() {
    if (screen_) {
        setScreen(screen_);
        setGeometry(screen_->geometry());
    }
    showFullScreen();
}

void ScreenWindow::showScene() {
    view_->show();
    layout()->activate();
}

void ScreenWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit activated();
}

void ScreenWindow::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->globalPos());
}

} // namespace duskell
