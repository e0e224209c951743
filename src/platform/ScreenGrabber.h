#pragma once
// Takes the snapshot of the desktop that the farewell freezes.
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

class QScreen;

namespace duskell {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The current image of each of `screens`, in the same order: each that screen's size in
    // device pixels, Format_RGB32. Called once, before any window of ours is mapped.
    // Throws std::runtime_error with a message for the user when no snapshot can be had.
    virtual QList<QImage> grab(const QList<QScreen*>& screens) = 0;
};

// The back end for the Qt platform this process runs on (QGuiApplication::platformName()).
std::unique_ptr<ScreenGrabber> chooseScreenGrabber(const QString& platformName);

} // namespace duskell
