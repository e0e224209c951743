#include "platform/wayland/OwnBuffers.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include "core/Tunables.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace duskell::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// What we bind on Qt's connection, with an event queue of our own so that Qt's dispatching
// never runs our listeners. Kept for the life of the process: Qt closes the connection last.
struct Globals {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;

    bool complete() const { return compositor && subcompositor && shm && viewporter; }
};

// wl_surface.damage_buffer came with version 4.
constexpr uint32_t CompositorVersion = 4;

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    const auto bind = [&](const wl_interface* type, uint32_t wanted) {
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= CompositorVersion)
        globals->compositor =
            static_cast<wl_compositor*>(bind(&wl_compositor_interface, CompositorVersion));
    else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0)
        globals->subcompositor =
            static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        globals->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
        globals->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
        globals->fractionalScales = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{global, globalRemoved};

// Dispatches our queue until `done()` or `deadline`, reading the connection together with Qt's
// own reader (libwayland hands each event to its queue, whoever reads it). False at the
// deadline or when the connection fails.
template <typename Done>
bool dispatchUntil(const Globals& globals, Done done, Clock::time_point deadline) {
    while (true) {
        if (wl_display_dispatch_queue_pending(globals.display, globals.queue) < 0)
            return false;
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (wl_display_prepare_read_queue(globals.display, globals.queue) != 0)
            continue; // events came in meanwhile
        wl_display_flush(globals.display);
        pollfd fd{wl_display_get_fd(globals.display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            if (wl_display_read_events(globals.display) < 0)
                return false;
        } else {
            wl_display_cancel_read(globals.display);
        }
    }
}

void syncDone(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener SyncListener{syncDone};

Globals connectGlobals() {
    Globals globals;
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return globals;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return globals;
    globals.display = static_cast<wl_display*>(
        native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
    if (!globals.display)
        return globals;
    globals.queue = wl_display_create_queue(globals.display);
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(globals.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), globals.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    bool synced = false;
    wl_callback_add_listener(wl_display_sync(display), &SyncListener, &synced);
    wl_proxy_wrapper_destroy(display);
    // The globals are announced before the sync's answer; a compositor that does not answer
    // within the limit gets Qt's buffers.
    if (!dispatchUntil(
            globals, [&] { return synced; }, Clock::now() + WaylandOutputsTimeLimit))
        std::fprintf(stderr,
                     "duskell: the Wayland compositor did not list its interfaces "
                     "within %lld ms; windows at fractional scales are drawn by Qt and "
                     "may look blurred\n",
                     static_cast<long long>(WaylandOutputsTimeLimit.count()));
    return globals;
}

Globals& globals() {
    static Globals connected = connectGlobals();
    return connected;
}

wl_surface* qtSurface(QWindow& window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !window.handle())
        return nullptr;
    return static_cast<wl_surface*>(
        native->nativeResourceForWindow(QByteArrayLiteral("surface"), &window));
}

} // namespace

bool showsDeviceBuffers() {
    return globals().complete();
}

// One buffer of the output's device size in memory shared with the compositor.
struct SharedBuffer {
    wl_buffer* buffer = nullptr;
    uchar* pixels = nullptr;
    size_t bytes = 0;
    QSize size;
    bool busy = false; // the compositor may still read it
    QRegion stale;     // where it differs from the Surface as last put

    ~SharedBuffer() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (pixels)
            munmap(pixels, bytes);
    }
};

namespace {

void bufferReleased(void* data, wl_buffer*) {
    static_cast<SharedBuffer*>(data)->busy = false;
}

const wl_buffer_listener BufferListener{bufferReleased};

std::unique_ptr<SharedBuffer> sharedBuffer(const Globals& globals, QSize size) {
    const int stride = size.width() * 4;
    const size_t bytes = static_cast<size_t>(stride) * size.height();
    const int fd = memfd_create("duskell-frame", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto shared = std::make_unique<SharedBuffer>();
    shared->pixels = static_cast<uchar*>(pixels);
    shared->bytes = bytes;
    shared->size = size;
    shared->stale = QRegion(QRect(QPoint(0, 0), size));
    wl_shm_pool* pool = wl_shm_create_pool(globals.shm, fd, static_cast<int32_t>(bytes));
    shared->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                               WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
    close(fd);
    wl_buffer_add_listener(shared->buffer, &BufferListener, shared.get());
    return shared;
}

// Copies `area` of `picture` (Format_RGB32, whose pixels are XRGB8888 in memory) into the
// buffer, black where the picture does not reach.
void copyInto(SharedBuffer& buffer, const QImage& picture, const QRect& area) {
    const int stride = buffer.size.width() * 4;
    const QRect shown = area.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.pixels + static_cast<size_t>(y) * stride);
        if (shown.isEmpty() || y < shown.top() || y > shown.bottom()) {
            std::fill(row + area.left(), row + area.left() + area.width(), 0xff000000u);
            continue;
        }
        std::fill(row + area.left(), row + shown.left(), 0xff000000u);
        std::memcpy(row + shown.left(), picture.constScanLine(y) + shown.left() * 4,
                    static_cast<size_t>(shown.width()) * 4);
        std::fill(row + shown.left() + shown.width(), row + area.left() + area.width(),
                  0xff000000u);
    }
}

void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    *static_cast<uint32_t*>(data) = scale;
}

const wp_fractional_scale_v1_listener FractionalScaleListener{preferredScale};

} // namespace

// Our subsurface on one Qt surface, and the buffers it shows.
struct SubsurfaceState {
    wl_surface* parent = nullptr;
    wl_surface* surface = nullptr;
    wl_subsurface* subsurface = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    uint32_t preferredScale = 0; // in 120ths, where the compositor tells it
    bool scaleChecked = false;
    QSize destination;
    bool committed = false;
    std::vector<std::unique_ptr<SharedBuffer>> buffers;

    ~SubsurfaceState() {
        buffers.clear();
        if (fractionalScale)
            wp_fractional_scale_v1_destroy(fractionalScale);
        if (viewport)
            wp_viewport_destroy(viewport);
        if (subsurface)
            wl_subsurface_destroy(subsurface);
        if (surface)
            wl_surface_destroy(surface);
        wl_display_flush(globals().display);
    }
};

namespace {

std::unique_ptr<SubsurfaceState> subsurfaceOn(const Globals& globals, wl_surface* parent) {
    auto state = std::make_unique<SubsurfaceState>();
    state->parent = parent;
    state->surface = wl_compositor_create_surface(globals.compositor);
    state->subsurface =
        wl_subcompositor_get_subsurface(globals.subcompositor, state->surface, parent);
    wl_subsurface_set_position(state->subsurface, 0, 0);
    // Each frame shows when we commit it, not at Qt's next commit of the window.
    wl_subsurface_set_desync(state->subsurface);
    // Every click, key and menu stays with Qt's surface underneath.
    wl_region* nothing = wl_compositor_create_region(globals.compositor);
    wl_surface_set_input_region(state->surface, nothing);
    wl_region_destroy(nothing);
    state->viewport = wp_viewporter_get_viewport(globals.viewporter, state->surface);
    if (globals.fractionalScales) {
        state->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            globals.fractionalScales, state->surface);
        wp_fractional_scale_v1_add_listener(state->fractionalScale, &FractionalScaleListener,
                                            &state->preferredScale);
    }
    return state;
}

// Says once where the compositor's preferred scale (wp_fractional_scale_v1) would give the
// window another buffer size than the output's mode: the picture then is resampled after all.
void checkPreferredScale(SubsurfaceState& state, QSize deviceSize) {
    if (state.scaleChecked || state.preferredScale == 0)
        return;
    state.scaleChecked = true;
    const QSize preferred(qRound(state.destination.width() * state.preferredScale / 120.0),
                          qRound(state.destination.height() * state.preferredScale / 120.0));
    if (preferred != deviceSize)
        std::fprintf(stderr,
                     "duskell: the compositor asks for a scale of %.4g on a screen whose mode "
                     "gives %dx%d device pixels, not %dx%d; the farewell there may look blurred\n",
                     state.preferredScale / 120.0, deviceSize.width(), deviceSize.height(),
                     preferred.width(), preferred.height());
}

constexpr size_t MostBuffers = 3;

} // namespace

OwnBuffersPainter::OwnBuffersPainter() = default;

OwnBuffersPainter::~OwnBuffersPainter() {
    // The window may outlive the painter (the screen window's view goes first).
    QObject::disconnect(hidden_);
    forget();
}

void OwnBuffersPainter::forget() {
    // Our objects live on Qt's connection, which goes with the application object.
    if (QGuiApplication::instance())
        state_.reset();
    else
        (void)state_.release();
}

void OwnBuffersPainter::settle(QWindow& window, QSize deviceSize) {
    if (window_)
        return;
    window_ = &window;
    deviceSize_ = deviceSize;
    const QSize qtBuffer(qRound(window.width() * window.devicePixelRatio()),
                         qRound(window.height() * window.devicePixelRatio()));
    paintsItself_ = !deviceSize.isEmpty() && deviceSize != qtBuffer && showsDeviceBuffers();
    if (!paintsItself_)
        return;
    // Qt makes a new wl_surface each time the window shows again: ours goes with the old one.
    hidden_ = QObject::connect(&window, &QWindow::visibleChanged, [this](bool visible) {
        if (!visible)
            forget();
    });
}

bool OwnBuffersPainter::put(const Surface& surface, const QRect& deviceArea) {
    if (!paintsItself_)
        return false;
    const Globals& connection = globals();
    // Qt counts a window whose frame callbacks stop as not exposed: Mutter sends none for its
    // surface under our opaque one. So only the first frame waits for the exposure.
    wl_surface* parent =
        window_->isVisible() && (state_ || window_->isExposed()) ? qtSurface(*window_) : nullptr;
    if (!parent)
        return true; // drawn whole once the window is on the screen
    if (state_ && state_->parent != parent)
        forget();
    if (!state_)
        state_ = subsurfaceOn(connection, parent);
    SubsurfaceState& state = *state_;
    if (state.destination != window_->size()) {
        state.destination = window_->size();
        wp_viewport_set_destination(state.viewport, state.destination.width(),
                                    state.destination.height());
    }
    wl_display_dispatch_queue_pending(connection.display, connection.queue);
    checkPreferredScale(state, deviceSize_);

    const QRect all(QPoint(0, 0), deviceSize_);
    const QRect area = deviceArea.intersected(all);
    for (auto& buffer : state.buffers)
        buffer->stale += area;
    const auto free = [&]() -> SharedBuffer* {
        for (auto& buffer : state.buffers)
            if (!buffer->busy)
                return buffer.get();
        return nullptr;
    };
    SharedBuffer* buffer = free();
    if (!buffer && state.buffers.size() < MostBuffers) {
        auto made = sharedBuffer(connection, deviceSize_);
        if (!made) {
            std::fprintf(stderr, "duskell: no memory could be shared with the Wayland "
                                 "compositor; this screen is drawn by Qt and may look blurred\n");
            forget();
            paintsItself_ = false;
            return false;
        }
        state.buffers.push_back(std::move(made));
        buffer = state.buffers.back().get();
    }
    if (!buffer) {
        dispatchUntil(
            connection, [&] { return free() != nullptr; },
            Clock::now() + OwnBufferReleaseTimeLimit);
        buffer = free();
    }
    if (!buffer)
        return true; // the compositor holds every buffer: this area shows with the next put
    const QImage& picture = surface.image();
    for (const QRect& rect : buffer->stale)
        copyInto(*buffer, picture, rect);
    wl_surface_attach(state.surface, buffer->buffer, 0, 0);
    for (const QRect& rect : buffer->stale)
        wl_surface_damage_buffer(state.surface, rect.x(), rect.y(), rect.width(), rect.height());
    buffer->stale = QRegion();
    buffer->busy = true;
    wl_surface_commit(state.surface);
    if (!state.committed) {
        // A new subsurface joins its parent at the parent's next commit; Qt has nothing
        // pending on its surface between two of its own frames.
        state.committed = true;
        wl_surface_commit(parent);
    }
    wl_display_flush(connection.display);
    return true;
}

} // namespace duskell::wayland
