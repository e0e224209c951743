#pragma once
// Takes the snapshot of the desktop that the farewell freezes.
#include <QImage>
#include <QString>
#include <memory>

class QScreen;

namespace duskell {

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The screen's current image, `screen`'s size in device pixels, Format_RGB32.
    // Throws std::runtime_error with a message for the user when no snapshot can be had.
    virtual QImage grab(QScreen& screen) = 0;
};

// The back end for the Qt platform this process runs on (QGuiApplication::platformName()).
std::unique_ptr<ScreenGrabber> chooseScreenGrabber(const QString& platformName);

} // namespace duskell
