#pragma once
// Turns "no display" into one clear line on standard error and exit status 1, where Qt would
// print several lines and abort with a core dump; and picks Qt's platform for the session.
#include <QByteArray>

namespace duskell {

// The Qt platform the session needs, or empty for Qt's own choice: "wayland" where a Wayland
// display is named and nobody chose a platform (QT_QPA_PLATFORM). Through Xwayland the window
// would not cover the Wayland desktop, nor could the desktop be read.
QByteArray platformForSession();

// Whether Qt will show the windows on an X11 display: chosen so, or no Wayland display named.
bool sessionShowsOnX11();

// Call before the application object is built. Answers false (after printing the line) when
// no display is named at all; otherwise watches Qt's start-up until displayOpened().
bool ensureDisplayCanOpen();

// Call once the application object stands: Qt's messages go their usual way again.
void displayOpened();

} // namespace duskell
