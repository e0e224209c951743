#pragma once
// The kind of display this process shows its windows on. The start-up decides it once, and
// every part that differs by display (the snapshot, the way out) reads that one value. Plain
// C++: the start-up front decides by the same rule before any toolkit library is loaded.
#include <string_view>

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
DisplayPlatform displayPlatformNamed(std::string_view qtPlatformName);

// The display the environment names before Qt starts.
struct NamedDisplay {
    DisplayPlatform platform = DisplayPlatform::None;
    // Whether someone chose Qt's platform (QT_QPA_PLATFORM) rather than the session's
    // variables naming a display.
    bool chosen = false;
};

// QT_QPA_PLATFORM where someone chose one, otherwise a Wayland display (WAYLAND_DISPLAY) before
// an X11 one (DISPLAY).
NamedDisplay namedDisplay();

} // namespace duskell
