#pragma once
// Picks the snapshot back end for the display the farewell shows on.
#include "platform/display/DisplayPlatform.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <memory>

namespace duskell::x11 {
class EarlyScreens;
}

namespace duskell {

// Begins the snapshot while Qt loads, where the display allows; null elsewhere. Call before the
// application object is built. On X11 the start-up front began it before this program loaded:
// `early` is taken over (null: no head start; nothing more is tried).
std::unique_ptr<SnapshotHeadStart> beginSnapshot(DisplayPlatform expected,
                                                 std::unique_ptr<x11::EarlyScreens> early);

// The back end for `platform`, the display Qt opened, taking over `headStart` where it can.
// Where no back end can take a snapshot, the one that says so and what to do instead.
std::unique_ptr<ScreenGrabber> loadScreenGrabber(DisplayPlatform platform,
                                                 std::unique_ptr<SnapshotHeadStart> headStart = {});

} // namespace duskell
