#pragma once
// The farewell on a screen other than the primary one: a frameless window covering that
// screen, showing the screen's own frozen scene until the message starts, black after that.
// The screen window drives it: it darkens in the same tick, and the user's clicks, right
// clicks and keys act on the program as they do on the screen window.
//
// A plain window, not a widget: showing the first widget starts Qt's accessibility bridge (a
// session bus connection and a display connection of its own, milliseconds of work), and
// every screen is covered before that. The window holds nothing for a screen reader to read.
//
// On X11 with shared memory the window puts its Surface on itself, and Qt paints nothing of
// it: no second screen-sized copy of the picture is kept. On Wayland at a fractional scale it
// shows its Surface through buffers of its own (wayland::OwnBuffersPainter) over Qt's surface,
// which Qt paints black. Elsewhere (Wayland at whole scales, the offscreen test platform, a
// window of another depth) it paints through Qt's backing store.
#include "LeftClick.h"
#include "RepaintTogether.h"
#include "SurfacePresenter.h"
#include "core/Pattern.h"
#include "core/Surface.h"
#include "platform/display/DisplayPlatform.h"
#include "platform/wayland/OwnBuffers.h"
#include "platform/x11/X11WindowPainter.h"

#include <QBackingStore>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <memory>

namespace duskell {

class OtherScreenWindow : public QWindow, public SurfacePresenter {
    Q_OBJECT
public:
    // A black window for `screen`, full screen, on `platform`, the display the start-up
    // opened; its scene comes with setScene().
    OtherScreenWindow(QScreen* screen, DisplayPlatform platform);
    ~OtherScreenWindow() override;

    // The size of `screen` in device pixels: the size of the Surfaces that cover it.
    static QSize deviceSize(const QScreen& screen);

    // The screen the window was made for (Qt may move a window once its screen goes).
    QScreen* targetScreen() const { return screen_; }

    // `scene`: the screen's frozen picture in device pixels, shown from the top-left on black
    // and never scaled; a null picture gives a black window. Shown at the next present().
    void setScene(QImage scene);
    // Shows the whole scene now.
    RepaintArea present();
    void present(const QRect& deviceArea) override;
    bool isShowing() const override { return isVisible(); }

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

    // Makes the window on the display (not yet shown) and settles how it is painted;
    // answers the window.
    QWindow* prepare();
    // Shows the window full screen on its screen.
    void showOnScreen();

    // Whether the window puts its pixels on itself (else Qt paints it).
    bool paintsWindowItself() const { return painter_.paintsItself(); }
    // Qt's screen-sized copy of the window, if it ever painted it.
    const QBackingStore* backingStore() const { return backingStore_.get(); }

signals:
    void clicked();                       // a left click on the scene
    void menuRequested(QPoint globalPos); // a right click anywhere, or the menu key
    void activated();                     // the window became the active window
    void keyPressed(QKeyEvent* event);    // a key no shortcut of the program took

protected:
    void exposeEvent(QExposeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect deviceRect() const;
    void paintWithQt(const QRect& deviceArea);

    QPointer<QScreen> screen_;
    DisplayPlatform platform_;
    Surface surface_;
    std::unique_ptr<QBackingStore> backingStore_;
    x11::WindowPainter painter_;
    wayland::OwnBuffersPainter ownBuffers_;
    LeftClick click_;
};

} // namespace duskell
