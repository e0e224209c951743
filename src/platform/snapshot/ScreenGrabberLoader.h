#pragma once
// Picks the snapshot back end for the display the farewell shows on.
#include "platform/display/DisplayPlatform.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <memory>

namespace duskell {

// Begins the snapshot while Qt loads, where the display allows (X11: the server copies the
// screens meanwhile); null elsewhere. Call before the application object is built.
std::unique_ptr<SnapshotHeadStart> beginSnapshot(DisplayPlatform expected);

// The back end for `platform`, the display Qt opened, taking over `headStart` where it can.
// Where no back end can take a snapshot, the one that says so and what to do instead.
std::unique_ptr<ScreenGrabber> loadScreenGrabber(DisplayPlatform platform,
                                                 std::unique_ptr<SnapshotHeadStart> headStart = {});

} // namespace duskell
