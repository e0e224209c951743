#pragma once
// The farewell on a screen other than the primary one: a frameless window covering that
// screen, showing the screen's own frozen scene until the message starts, black after that.
// The screen window drives it: it darkens in the same tick, and the user's clicks, right
// clicks and keys act on the program as they do on the screen window.
#include "RepaintTogether.h"
#include "core/Pattern.h"

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace duskell {

class SurfaceView;

class ScreenWindow : public QWidget {
    Q_OBJECT
public:
    // A black window for `screen`, full screen; its scene comes with setScene().
    explicit ScreenWindow(QScreen* screen);

    // The size of `screen` in device pixels: the size of the Surfaces that cover it.
    static QSize deviceSize(const QScreen& screen);

    // The screen the window was made for (Qt may move a window once its screen goes).
    QScreen* targetScreen() const { return screen_; }

    // `scene`: the screen's frozen picture in device pixels, shown from the top-left on black
    // and never scaled; a null picture gives a black window. Shown at the next present().
    void setScene(QImage scene);
    // Shows the whole scene now.
    RepaintArea present();

    // Whether the window shows plain black (no scene, or no longer).
    bool isBlack() const;
    // The frozen scene as darkened so far; null once black.
    QImage scene() const;

    // One darkening step of the scene, pattern anchored at the screen's top-left; answers what
    // to repaint (nothing once black).
    RepaintArea darken(const Pattern& pattern);
    // Turns the window black for good and lets go of its scene; answers what to repaint
    // (nothing when it was black already).
    RepaintArea blackOut();

    // Shows the window full screen on its screen, and then what it shows: apart, so that every
    // screen is covered before the work of showing the windows' contents (laying them out and
    // telling the accessibility bridge about each one) begins.
    void showOnScreen();
    void showScene();
    // Makes the window on the display (not yet shown) and settles how it is painted;
    // answers the window.
    QWindow* prepare();

signals:
    void clicked();                       // a left click on the scene
    void menuRequested(QPoint globalPos); // a right click anywhere
    void activated();                     // the window became the active window

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QScreen> screen_;
    SurfaceView* view_ = nullptr;
};

} // namespace duskell
