/*
 * Keeps one window per added screen, in the order of adding, and passes calls on to them in that
 * order. add() forwards the windows' signals to this object's own, except for keys, which
 * triggerShortcut() matches against the actions of the commands widget. present(), darken() and
 * blackOut() collect what the windows want repainted and leave the painting to the caller.
 */
#include "OtherScreens.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace duskell {

OtherScreens::~OtherScreens() = default;

OtherScreenWindow* OtherScreens::add(QScreen* screen) {
    for (const auto& window : windows_)
        if (window->targetScreen() == screen)
            return nullptr;
    auto window = std::make_unique<OtherScreenWindow>(screen, platform_);
    connect(window.get(), &OtherScreenWindow::menuRequested, this, &OtherScreens::menuRequested);
    connect(window.get(), &OtherScreenWindow::clicked, this, &OtherScreens::clicked);
    connect(window.get(), &OtherScreenWindow::activated, this, &OtherScreens::activated);
    connect(window.get(), &OtherScreenWindow::keyPressed, this, &OtherScreens::triggerShortcut);
    windows_.push_back(std::move(window));
    return windows_.back().get();
}

void OtherScreens::remove(QScreen* screen) {
    std::erase_if(windows_, [screen](const std::unique_ptr<OtherScreenWindow>& window) {
        // A window's screen pointer turns null by itself when Qt deletes the screen, so a window
        // missed earlier goes with the next removal.
        return window->targetScreen() == screen || !window->targetScreen();
    });
}

bool OtherScreens::contains(const QWindow* window) const {
    return window && std::any_of(windows_.begin(), windows_.end(),
                                 [window](const std::unique_ptr<OtherScreenWindow>& each) {
                                     return each.get() == window;
                                 });
}

QList<QWindow*> OtherScreens::prepare() {
    QList<QWindow*> made;
    for (const auto& window : windows_)
        made.append(window->prepare());
    return made;
}

void OtherScreens::show() {
    for (const auto& window : windows_)
        window->showOnScreen();
}

void OtherScreens::setScenes(QList<QImage> scenes) {
    // Scenes and windows pair up by index until the shorter list ends: two scenes for three
    // windows leave the third as it was. The exchange empties the list's entry, so the window gets
    // the picture without this list still sharing its pixels.
    for (std::size_t i = 0; i < windows_.size() && i < std::size_t(scenes.size()); ++i)
        windows_[i]->setScene(std::exchange(scenes[qsizetype(i)], QImage()));
}

QList<RepaintArea> OtherScreens::present() {
    QList<RepaintArea> areas;
    for (const auto& window : windows_)
        areas.append(window->present());
    return areas;
}

QList<RepaintArea> OtherScreens::darken(const Pattern& pattern) {
    QList<RepaintArea> areas;
    for (const auto& window : windows_)
        areas.append(window->darken(pattern));
    return areas;
}

QList<RepaintArea> OtherScreens::blackOut() {
    QList<RepaintArea> areas;
    for (const auto& window : windows_)
        areas.append(window->blackOut());
    return areas;
}

void OtherScreens::close() {
    for (const auto& window : windows_)
        window->close();
}

void OtherScreens::triggerShortcut(QKeyEvent* event) {
    // Qt matches a widget's shortcuts only while a widget window is active: the keys pressed
    // on these windows are matched here.
    const QKeySequence pressed(event->keyCombination());
    for (QAction* command : commands_.actions()) {
        // Only the first enabled action with this shortcut runs; a disabled one does not block a
        // later one that shares the key.
        if (command->isEnabled() && command->shortcuts().contains(pressed)) {
            event->accept();
            command->trigger();
            return;
        }
    }
}

} // namespace duskell
