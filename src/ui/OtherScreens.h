#pragma once
// The windows of the screens other than the primary one, which the screen window covers
// itself: made, shown, given their frozen scenes, darkened and closed together. The user's
// clicks, right clicks and keys on them reach the program through the signals here.
#include "OtherScreenWindow.h"
#include "RepaintTogether.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

class QKeyEvent;
class QScreen;
class QWidget;

namespace duskell {

class OtherScreens : public QObject {
    Q_OBJECT
public:
    // `commands`: the widget whose commands the keys pressed on these windows trigger by their
    // shortcuts. `platform`: the display the start-up opened.
    OtherScreens(const QWidget& commands, DisplayPlatform platform)
        : commands_(commands), platform_(platform) {}
    ~OtherScreens() override;

    // A black window for `screen`, not yet shown; none (null) when the screen has one already.
    OtherScreenWindow* add(QScreen* screen);
    // Lets go of the window of `screen`, and of any whose screen is gone.
    void remove(QScreen* screen);

    std::size_t size() const { return windows_.size(); }
    OtherScreenWindow* front() const { return windows_.empty() ? nullptr : windows_.front().get(); }
    // Whether `window` is one of these.
    bool contains(const QWindow* window) const;

    // Makes each window on the display (not yet shown) and answers them, in order.
    QList<QWindow*> prepare();
    // Shows each window full screen on its screen.
    void show();
    // Gives each window its frozen scene, in order (see OtherScreenWindow::setScene()).
    void setScenes(QList<QImage> scenes);

    // What each window would repaint to show all of its scene, to darken it one step with
    // `pattern`, or to turn black (see OtherScreenWindow).
    QList<RepaintArea> present();
    QList<RepaintArea> darken(const Pattern& pattern);
    QList<RepaintArea> blackOut();

    void close();

signals:
    void clicked();                       // a left click on a scene
    void menuRequested(QPoint globalPos); // a right click, or the menu key
    void activated();                     // one of the windows became the active window

private:
    void triggerShortcut(QKeyEvent* event);

    const QWidget& commands_;
    DisplayPlatform platform_;
    std::vector<std::unique_ptr<OtherScreenWindow>> windows_;
};

} // namespace duskell
