#include "ScreenWindow.h"

#include "SurfaceView.h"
#include "core/FadeSequence.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

namespace duskell {

ScreenWindow::ScreenWindow(QScreen* screen, QImage scene) : screen_(screen) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Duskell"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/duskell-32.png")));
    // Only the screen window ends the program when it closes; this one goes with it.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SurfaceView(this);
    layout->addWidget(view_);
    connect(view_, &SurfaceView::clicked, this, &ScreenWindow::clicked);
    if (scene.isNull()) {
        view_->hide();
    } else if (!screen || scene.size() == deviceSize(*screen)) {
        view_->surface().assign(scene); // the snapshot's own pixels: no copy
    } else {
        // A picture of another size: on black, from the top-left, never scaled.
        Surface picture;
        picture.assign(scene);
        scene = QImage();
        const QSize size = deviceSize(*screen);
        view_->surface().setSize(size.width(), size.height());
        view_->surface().draw(0, 0, picture);
    }

    if (screen)
        setScreen(screen);
}

QSize ScreenWindow::deviceSize(const QScreen& screen) {
    const qreal ratio = screen.devicePixelRatio();
    return {qRound(screen.geometry().width() * ratio), qRound(screen.geometry().height() * ratio)};
}

bool ScreenWindow::isBlack() const {
    return view_->isHidden();
}

QImage ScreenWindow::scene() const {
    return isBlack() ? QImage() : view_->surface().image();
}

RepaintArea ScreenWindow::darken(const Pattern& pattern) {
    if (isBlack())
        return {};
    // Darkened in place: nothing is ever drawn over this scene, so it needs no working copy.
    duskell::darken(view_->surface(), pattern);
    return {view_, view_->rect()};
}

RepaintArea ScreenWindow::blackOut() {
    if (isBlack())
        return {};
    view_->hide();
    view_->surface().assign(QImage()); // the scene's memory goes now
    return {this, rect()};
}

void ScreenWindow::showOnScreen() {
    if (screen_) {
        setScreen(screen_);
        setGeometry(screen_->geometry());
    }
    showFullScreen();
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
