#pragma once
// Decides, once, which display the farewell shows on; turns "no display" into one clear line on
// standard error and exit status 1, where Qt would print several lines and abort with a core
// dump.
#include "platform/display/DisplayPlatform.h"

#include <QByteArray>

namespace duskell {

struct SessionDisplay {
    // What the session names before Qt starts; once Qt has opened its display, what Qt runs on.
    DisplayPlatform platform = DisplayPlatform::None;
    // The platform to hand Qt, or empty for Qt's own choice: "wayland" where a Wayland display
    // is named and nobody chose a platform (QT_QPA_PLATFORM). Through Xwayland the window would
    // not cover the Wayland desktop, nor could the desktop be read.
    QByteArray qtPlatform;
};

// The display the environment names: QT_QPA_PLATFORM where someone chose one, otherwise a
// Wayland display before an X11 one.
SessionDisplay sessionDisplay();

// Call before the application object is built. Answers false (after printing the line) when
// no display is named at all; otherwise watches Qt's start-up until displayOpened().
bool ensureDisplayCanOpen(const SessionDisplay& display);

// Call once the application object stands: Qt's messages go their usual way again, and
// `display` says what Qt opened (QT_QPA_PLATFORM may name several to try).
void displayOpened(SessionDisplay& display);

} // namespace duskell
