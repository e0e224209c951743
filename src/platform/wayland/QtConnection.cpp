/*
 * Binds the compositor's interfaces on Qt's connection and dispatches their events from a separate
 * queue. The first qtConnection() call runs connect(), which makes the queue, requests the
 * registry and waits in dispatchUntil() for a sync's answer, while global() fills in the
 * QtConnection. Where connect() returns early the display and queue stay null, and dispatchUntil()
 * uses both unchecked, so it may be called only after they have been set.
 */
#include "platform/wayland/QtConnection.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include "core/Tunables.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace duskell::wayland {

namespace {

// wl_surface.damage_buffer came with version 4.
constexpr uint32_t CompositorVersion = 4;

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto* connection = static_cast<QtConnection*>(data);
    const auto bind = [&](const wl_interface* type, uint32_t wanted) {
        // Binding above the announced version is a protocol error, hence the minimum. A compositor
        // announced at version 6 is bound at 4; one at 3 never gets here, as it lacks a request we
        // need.
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= CompositorVersion)
        connection->compositor =
            static_cast<wl_compositor*>(bind(&wl_compositor_interface, CompositorVersion));
    else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0)
        connection->subcompositor =
            static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        connection->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
        connection->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
        connection->fractionalScales = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{global, globalRemoved};

void syncDone(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    // A sync callback fires once, so its proxy can go as soon as it has.
    wl_callback_destroy(callback);
}

const wl_callback_listener SyncListener{syncDone};

// Binds what `connection` offers; its registry's listener keeps `connection`'s address.
void connect(QtConnection& connection) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    connection.display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    if (!connection.display)
        return;
    connection.queue = wl_display_create_queue(connection.display);
    // New proxies inherit the queue of the proxy that makes them. Through this wrapper the
    // registry and the sync callback start on our queue, so none of their events can land on Qt's,
    // and the queue of Qt's own display proxy stays as it is.
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(connection.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), connection.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &connection);
    bool synced = false;
    wl_callback_add_listener(wl_display_sync(display), &SyncListener, &synced);
    wl_proxy_wrapper_destroy(display);
    // The globals are announced before the sync's answer.
    if (!dispatchUntil(
            connection, [&] { return synced; },
            std::chrono::steady_clock::now() + WaylandOutputsTimeLimit))
        std::fprintf(stderr,
                     "duskell: the Wayland compositor did not list its interfaces within %lld "
                     "ms; windows at fractional scales are drawn by Qt and may look blurred\n",
                     static_cast<long long>(WaylandOutputsTimeLimit.count()));
}

} // namespace

const QtConnection& qtConnection() {
    static QtConnection connection;
    // The static initialiser runs connect() once, after `connection` has its final address. The
    // comma yields true even when connect() gave up early, so a failure is not tried again.
    static const bool connected = (connect(connection), true);
    (void)connected;
    return connection;
}

wl_surface* qtSurface(QWindow& window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // A QWindow has no platform handle until its native window has been created.
    if (!native || !window.handle())
        return nullptr;
    return static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), &window));
}

bool dispatchUntil(const QtConnection& connection, const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // Runs first in each round, so events read in the last one reach their listeners before
        // done() is asked, and a success is noticed even if the deadline has just passed.
        if (wl_display_dispatch_queue_pending(connection.display, connection.queue) < 0)
            return false;
        if (done())
            return true;
        // The cast drops fractions: 0.7 ms left becomes 0 and ends the wait. poll() thus never
        // gets a negative timeout, which would mean waiting forever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Fails while our queue holds undispatched events. Once it succeeds, it must be matched by
        // a read or a cancel, or other threads reading this connection would block.
        if (wl_display_prepare_read_queue(connection.display, connection.queue) != 0)
            continue; // events came in meanwhile
        // Requests are buffered on our side: unsent, the sync would get no answer and poll() would
        // sleep until the deadline.
        wl_display_flush(connection.display);
        pollfd fd{wl_display_get_fd(connection.display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            // Only sorts events into their queues; the next round dispatches ours. A timeout or an
            // interrupting signal takes the other branch, and the loop then checks the deadline
            // again.
            if (wl_display_read_events(connection.display) < 0)
                return false;
        } else {
            wl_display_cancel_read(connection.display);
        }
    }
}

} // namespace duskell::wayland
