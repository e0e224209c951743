#include "platform/snapshot/ScreenGrabberLoader.h"
#include "core/Tunables.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/ScreenGrabberKWin.h"
#include "platform/snapshot/ScreenGrabberPortal.h"
#include "platform/snapshot/ScreenGrabberScreencopy.h"
#include "platform/snapshot/ScreenGrabberUnsupported.h"
#include "platform/snapshot/ScreenGrabberX11.h"
#include "platform/snapshot/WlrScreenCopies.h"
#include "platform/snapshot/X11ScreenCopies.h"

#include <QGuiApplication>

namespace duskell {

std::unique_ptr<SnapshotHeadStart> beginSnapshot(DisplayPlatform expected,
                                                 std::unique_ptr<x11::EarlyScreens> early) {
    if (expected == DisplayPlatform::X11)
        return x11::ScreenCopies::adopt(std::move(early));
    // A wlroots compositor copies its outputs for us: asked now, the copies are made while Qt
    // loads. Elsewhere this learns that the compositor offers no such copy, and on every
    // compositor what its outputs are.
    if (expected == DisplayPlatform::Wayland)
        return WlrScreenCopies::begin(ScreencopyTimeLimit);
    return {};
}

std::unique_ptr<ScreenGrabber> loadScreenGrabber(DisplayPlatform platform,
                                                 std::unique_ptr<SnapshotHeadStart> headStart) {
    switch (platform) {
    case DisplayPlatform::X11: {
        // X11 lets a program read the whole screen.
        std::unique_ptr<x11::ScreenCopies> copies(
            dynamic_cast<x11::ScreenCopies*>(headStart.get()));
        if (copies)
            headStart.release();
        return std::make_unique<ScreenGrabberX11>(std::move(copies));
    }
    case DisplayPlatform::Offscreen:
        // The platform the window tests run on serves the same request as X11.
        return std::make_unique<ScreenGrabberX11>();
    case DisplayPlatform::Wayland: {
        // Wayland lets no program read the screen. KWin takes the picture itself for a
        // program it allows; a wlroots compositor copies its outputs for any client; elsewhere
        // (GNOME, weston), and where neither does, the desktop's portal.
        std::unique_ptr<WlrScreenCopies> copies(dynamic_cast<WlrScreenCopies*>(headStart.get()));
        if (copies)
            headStart.release();
        // The early connection's word on the outputs is the one the program's sizes go by,
        // on every path: nobody asks the compositor again.
        if (copies)
            if (const auto outputs = copies->outputs())
                keepCompositorOutputs(*outputs);
        if (ScreenGrabberKWin::kwinRuns())
            return std::make_unique<ScreenGrabberKWin>(std::make_unique<ScreenGrabberPortal>());
        if (copies && copies->offered())
            return std::make_unique<ScreenGrabberScreencopy>(
                std::move(copies), std::make_unique<ScreenGrabberPortal>(), ScreencopyTimeLimit);
        return std::make_unique<ScreenGrabberPortal>();
    }
    case DisplayPlatform::None:
    case DisplayPlatform::Other:
        break;
    }
    // Nothing else works: the back end that says so, and how to go on with a picture.
    return std::make_unique<ScreenGrabberUnsupported>(QGuiApplication::platformName());
}

} // namespace duskell
