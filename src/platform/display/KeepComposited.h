#pragma once
// Keeps a full-screen window of ours drawn by the Wayland compositor itself.
//
// sway 1.7 (wlroots 0.15) hands the buffer of a full-screen window straight to its output,
// and does for our shared-memory buffers where the output takes them (its headless and nested
// outputs). Whenever a screenshot tool, screen recorder or remote desktop then captures the
// output, sway draws it once more itself, from a picture it last drew before that began and
// only where it was told of changes since: the capture shows a darkening step long gone, for
// as long as the farewell runs. A window with a second surface is never handed over, so the
// window gets one: a transparent pixel in its top-left corner that takes no input.
#include "platform/display/DisplayPlatform.h"

class QWindow;

namespace duskell {

// Gives `window` that pixel when `platform`, the display the start-up opened, is Wayland, once
// the window is made on the display; does nothing on other displays, or where it has it
// already. The pixel lives and goes with the window.
void keepComposited(QWindow& window, DisplayPlatform platform);

} // namespace duskell
