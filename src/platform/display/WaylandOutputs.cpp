/*
 * Asks the compositor about its outputs over a short-lived connection of its own and keeps the
 * answer for later size and ratio queries. The listener callbacks fill one report per output while
 * askWaylandOutputs() drives the event queue through bounded round trips, in a fixed order:
 * globals first, then the details. The resulting list sits in one static slot, which can also be
 * filled from outside. The screen functions at the end look up a screen's report there and pass it
 * on to the overloads that do the arithmetic.
 */
#include "platform/display/WaylandOutputs.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include "core/Tunables.h"
#include "platform/wayland/OwnBuffers.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <vector>
#include <wayland-client.h>

namespace duskell {

namespace {

using Clock = std::chrono::steady_clock;

struct Output {
    OutputReport report;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
};

struct Registry {
    // Held by pointer because each Output's address is its listeners' user data: growth of the
    // vector moves the pointers, not the objects.
    std::vector<std::unique_ptr<Output>> outputs;
    zxdg_output_manager_v1* xdgManager = nullptr;
};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
    auto* output = static_cast<Output*>(data);
    output->report.position = QPoint(x, y);
    output->report.transform = transform;
}

// An output may announce several modes and only the current one counts: 3840x2160 flagged current
// stays when 1920x1080 follows without the flag.
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<Output*>(data)->report.mode = QSize(width, height);
}

void outputDone(void*, wl_output*) {}

// The protocol's factor is an integer, so 1.5 cannot arrive here; it shows only in the mode
// against the logical size, as 3840 over 2560.
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->report.scale = factor;
}

// Yields to a name already set, while xdgName() overwrites, so xdg_output's name wins whichever
// event comes first.
void outputName(void* data, wl_output*, const char* name) {
    auto* output = static_cast<Output*>(data);
    if (output->report.name.isEmpty())
        output->report.name = QString::fromUtf8(name);
}

// Empty, but needed: libwayland calls through the listener table, and a null entry for an event
// that arrives aborts the program.
void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<Output*>(data)->report.logical.moveTopLeft(QPoint(x, y));
}

void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    static_cast<Output*>(data)->report.logical.setSize(QSize(width, height));
}

void xdgDone(void*, zxdg_output_v1*) {}

void xdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Output*>(data)->report.name = QString::fromUtf8(name);
}

void xdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                                   xdgDescription};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* found = static_cast<Registry*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        // Binding above the offered version is a protocol error, and above 4 events could come
        // that the listener has no entry for. A compositor offering 2 is bound at 2 and sends no
        // name here.
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
        wl_output_add_listener(output->output, &outputListener, output.get());
        found->outputs.push_back(std::move(output));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        // May be announced before or after the outputs, so the xdg outputs are made only once the
        // first round trip has ended.
        found->xdgManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    }
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

void syncDone(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener = {syncDone};

// wl_display_roundtrip without waiting for ever: false when the compositor does not answer
// before `deadline`, or the connection fails.
bool roundtrip(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &syncListener, &done);
    bool failed = false;
    while (!done && !failed) {
        // Non-zero means events are already queued; they must be dispatched before a read can be
        // prepared, and may include our callback.
        if (wl_display_prepare_read(display) != 0) {
            failed = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        // EAGAIN means the socket's buffer is full, not that the connection is lost. Every
        // prepared read must end in a read or a cancel.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            failed = true;
            continue;
        }
        // Reckoned anew on each pass and cut to whole milliseconds: 0.6 ms left counts as 0 and
        // ends the wait without polling.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&fd, 1, int(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            // A poll interrupted by a signal is tried again; a timeout or another error gives up.
            failed = !(ready < 0 && errno == EINTR);
            continue;
        }
        // Reading only queues the events; it is the dispatch that runs the listeners and sets
        // `done`.
        failed = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
    // The callback holds the address of the local `done`, so it must go before this returns, or a
    // late answer would write to a dead variable.
    wl_callback_destroy(callback);
    return done;
}

} // namespace

QList<OutputReport> askWaylandOutputs(std::chrono::milliseconds timeLimit) {
    // One deadline for all three round trips: of 300 ms, a first that takes 200 leaves 100 for the
    // other two together.
    const Clock::time_point deadline = Clock::now() + timeLimit;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    Registry found;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &found);
    bool answered = roundtrip(display, deadline);
    if (answered && found.xdgManager)
        for (auto& output : found.outputs) {
            output->xdgOutput =
                zxdg_output_manager_v1_get_xdg_output(found.xdgManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
        }
    // The outputs' own events, then xdg_output's.
    answered = answered && roundtrip(display, deadline) && roundtrip(display, deadline);

    QList<OutputReport> reports;
    for (auto& output : found.outputs) {
        // After a missed round trip no report is handed out, not even a full one, yet the loop
        // still frees each output. One without a current mode is left out.
        if (answered && !output->report.mode.isEmpty())
            reports.append(output->report);
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        // The release request exists only from a certain version on; for older outputs only our
        // side of the object can be freed.
        if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    if (found.xdgManager)
        zxdg_output_manager_v1_destroy(found.xdgManager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return reports;
}

// All names are tried before any rectangle, so a match by name beats an earlier output with the
// same geometry. The result points into `outputs` and lasts only as long as that list is
// unchanged.
const OutputReport* reportOf(const QScreen& screen, const QList<OutputReport>& outputs) {
    for (const OutputReport& output : outputs)
        if (!output.name.isEmpty() && output.name == screen.name())
            return &output;
    for (const OutputReport& output : outputs)
        if (layoutRect(output) == screen.geometry())
            return &output;
    return nullptr;
}

namespace {

// No value means not asked yet; an empty list is an answer, so a failed query is not repeated.
std::optional<QList<OutputReport>>& keptOutputs() {
    static std::optional<QList<OutputReport>> outputs;
    return outputs;
}

} // namespace

const QList<OutputReport>& compositorOutputs() {
    std::optional<QList<OutputReport>>& outputs = keptOutputs();
    if (!outputs)
        outputs = QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                      ? askWaylandOutputs(WaylandOutputsTimeLimit)
                      : QList<OutputReport>();
    return *outputs;
}

void keepCompositorOutputs(const QList<OutputReport>& outputs) {
    keptOutputs() = outputs;
}

// Without a matching report the overload gets null and false. The condition is the same as in
// screenDeviceRatio(), and must stay so for size and ratio to agree.
QSize screenDeviceSize(const QScreen& screen) {
    const OutputReport* report = reportOf(screen, compositorOutputs());
    return screenDeviceSize(screen.geometry().size(), screen.devicePixelRatio(), report,
                            report && fractionalScale(*report) && wayland::showsDeviceBuffers());
}

qreal screenDeviceRatio(const QScreen& screen) {
    const OutputReport* report = reportOf(screen, compositorOutputs());
    return screenDeviceRatio(screen.devicePixelRatio(), report,
                             report && fractionalScale(*report) && wayland::showsDeviceBuffers());
}

} // namespace duskell
