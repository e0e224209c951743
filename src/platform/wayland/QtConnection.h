#pragma once
// Qt's own Wayland connection, for surfaces of ours beside Qt's: the globals we bind on it, on
// an event queue of our own, so that Qt's dispatching never runs our listeners and ours never
// runs Qt's. Qt's private QPlatformNativeInterface gives the connection and each window's
// wl_surface; Qt's public interfaces in 6.4 give neither.
#include <chrono>
#include <functional>
#include <wayland-client.h>

class QWindow;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace duskell::wayland {

struct QtConnection {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_compositor* compositor = nullptr; // version 4 at least (wl_surface.damage_buffer)
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr; // where offered

    // Whether a subsurface of ours can show a buffer at another scale than the window's.
    bool complete() const { return compositor && subcompositor && shm && viewporter; }
};

// The connection, its globals listed once (with a time limit) on first use and kept for the
// life of the process; nothing bound where Qt's platform is not Wayland.
const QtConnection& qtConnection();

// The wl_surface Qt shows `window` on now (Qt makes a new one each time the window shows);
// null while there is none.
wl_surface* qtSurface(QWindow& window);

// Dispatches our queue until `done()` or `deadline`, reading the connection together with Qt's
// own reader (libwayland hands each event to its queue, whoever reads it). False at the
// deadline or when the connection fails.
bool dispatchUntil(const QtConnection& connection, const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point deadline);

} // namespace duskell::wayland
