#include "platform/wayland/OwnBuffers.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include "core/Tunables.h"
#include "platform/wayland/QtConnection.h"
#include "platform/wayland/SharedBuffer.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdio>
#include <vector>

namespace duskell::wayland {

// Our subsurface on one of Qt's surfaces, and the buffers it shows.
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
        wl_display_flush(qtConnection().display);
    }
};

namespace {

// Buffers in flight at most: one shown, one the compositor may still read, one to draw.
constexpr size_t MostBuffers = 3;

void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    *static_cast<uint32_t*>(data) = scale;
}

const wp_fractional_scale_v1_listener FractionalScaleListener{preferredScale};

std::unique_ptr<SubsurfaceState> subsurfaceOn(const QtConnection& connection, wl_surface* parent) {
    auto state = std::make_unique<SubsurfaceState>();
    state->parent = parent;
    state->surface = wl_compositor_create_surface(connection.compositor);
    state->subsurface =
        wl_subcompositor_get_subsurface(connection.subcompositor, state->surface, parent);
    wl_subsurface_set_position(state->subsurface, 0, 0);
    // Each frame shows when we commit it, not at Qt's next commit of the window.
    wl_subsurface_set_desync(state->subsurface);
    // Every click, key and menu stays with Qt's surface underneath.
    wl_region* nothing = wl_compositor_create_region(connection.compositor);
    wl_surface_set_input_region(state->surface, nothing);
    wl_region_destroy(nothing);
    state->viewport = wp_viewporter_get_viewport(connection.viewporter, state->surface);
    if (connection.fractionalScales) {
        state->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            connection.fractionalScales, state->surface);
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

SharedBuffer* freeBuffer(const SubsurfaceState& state) {
    for (const auto& buffer : state.buffers)
        if (!buffer->busy)
            return buffer.get();
    return nullptr;
}

} // namespace

bool showsDeviceBuffers() {
    return qtConnection().complete();
}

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
    const QtConnection& connection = qtConnection();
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

    const QRect area = deviceArea.intersected(QRect(QPoint(0, 0), deviceSize_));
    for (auto& buffer : state.buffers)
        buffer->stale += area;
    SharedBuffer* buffer = freeBuffer(state);
    if (!buffer && state.buffers.size() < MostBuffers) {
        auto made = sharedBuffer(connection.shm, deviceSize_);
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
            connection, [&] { return freeBuffer(state) != nullptr; },
            std::chrono::steady_clock::now() + OwnBufferReleaseTimeLimit);
        buffer = freeBuffer(state);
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
