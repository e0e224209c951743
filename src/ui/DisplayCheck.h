#pragma once
// Turns "no display" into one clear line on standard error and exit status 1, where Qt would
// print several lines and abort with a core dump.

namespace duskell {

// Call before the application object is built. Answers false (after printing the line) when
// no display is named at all; otherwise watches Qt's start-up until displayOpened().
bool ensureDisplayCanOpen();

// Call once the application object stands: Qt's messages go their usual way again.
void displayOpened();

} // namespace duskell
