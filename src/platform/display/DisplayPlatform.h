#pragma once
// The kind of display this process shows its windows on. The start-up decides it once, and
// every part that differs by display (the snapshot, the way out) reads that one value.
#include <QStringView>

namespace duskell {

enum class DisplayPlatform {
    None,      // no display named at all
    X11,       // an X server (Qt's "xcb")
    Wayland,   // a Wayland compositor
    Offscreen, // Qt's offscreen platform, as the window tests run
    Other,     // any other Qt platform: windows show, but no snapshot can be had
};

// The kind of display behind Qt's platform name (QGuiApplication::platformName(), or an entry
// of QT_QPA_PLATFORM).
DisplayPlatform displayPlatformNamed(QStringView qtPlatformName);

} // namespace duskell
