// The session's windows on a wlroots compositor other than sway, through its foreign-toplevel
// list (zwlr_foreign_toplevel_manager_v1), on a Wayland connection of our own: each top-level
// window with its title and app_id, and the handle's close, which the compositor turns into the
// window's own close request (xdg_toplevel.close, or WM_DELETE_WINDOW for an Xwayland window).
//
// The list says nothing of processes: a window's program is known by its app_id, and a dialog
// by the parent the compositor names (version 3).
#include "platform/session/SessionWindows.h"

#include "core/Tunables.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <poll.h>
#include <utility>
#include <wayland-client.h>

namespace duskell::sessionexit {
namespace {

using Clock = std::chrono::steady_clock;

class ForeignToplevelWindows;

// One handle; it is the handle's listener data, so an event (and a parent) finds it at once.
struct Toplevel {
    ForeignToplevelWindows* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::uint64_t id = 0; // ours, counted from 1 in the order the windows were announced
    QString title, appId;
    Toplevel* parent = nullptr;
    bool complete = false; // a done event came: what it says holds together
    bool listed = false;   // list() has given it
};

class ForeignToplevelWindows final : public SessionWindows {
public:
    ForeignToplevelWindows(wl_display* display, std::unique_ptr<SessionWindows> xwayland)
        : display_(display), xwayland_(std::move(xwayland)),
          ownAppId_(QGuiApplication::desktopFileName()) {}

    ~ForeignToplevelWindows() override {
        for (auto& [id, toplevel] : toplevels_)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        if (manager_)
            zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        if (registry_)
            wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }

    // The globals, then the manager's first list of windows; false where the compositor
    // offers no foreign-toplevel list or does not answer in time.
    bool start() {
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &RegistryListener, this);
        if (!roundTrip() || !manager_)
            return false;
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &ManagerListener, this);
        return roundTrip();
    }

    std::optional<QList<SessionWindow>> list() override {
        // Events are handled only here: what opens and closes during this look is new.
        cameAndWent_.clear();
        if (!roundTrip() || finished_)
            return std::nullopt;
        QList<SessionWindow> result;
        for (const auto& [id, toplevel] : toplevels_) {
            // Our own windows (Qt gives them our desktop file's name as their app_id).
            if (!toplevel->complete || (!ownAppId_.isEmpty() && toplevel->appId == ownAppId_))
                continue;
            toplevel->listed = true;
            result << describe(*toplevel);
        }
        // The list does not tell an Xwayland window from a Wayland one, nor whether an X11
        // program takes WM_DELETE_WINDOW: the compositor kills one that does not. Such a
        // window on Xwayland's display joins the list as one that cannot be asked.
        if (xwayland_) {
            if (const std::optional<QList<SessionWindow>> x11 = xwayland_->list()) {
                for (SessionWindow window : *x11) {
                    if (!window.canBeAsked)
                        result << window;
                }
            }
        }
        return result;
    }

    QList<SessionWindow> cameAndWent() override { return std::exchange(cameAndWent_, {}); }

    void askToClose(const SessionWindow& window) override {
        const auto found = toplevels_.find(window.id);
        if (found == toplevels_.end())
            return;
        zwlr_foreign_toplevel_handle_v1_close(found->second->handle);
        wl_display_flush(display_);
    }

    QString howAsked() const override {
        return QStringLiteral("the foreign-toplevel close of zwlr_foreign_toplevel_manager_v1");
    }

    // The list does not name the compositor.
    QString windowManager() const override { return {}; }

private:
    static SessionWindow describe(const Toplevel& toplevel) {
        SessionWindow window;
        window.id = toplevel.id;
        window.appId = toplevel.appId;
        window.transientFor = toplevel.parent ? toplevel.parent->id : 0;
        const QString program = toplevel.appId.isEmpty()
                                    ? QStringLiteral("window %1").arg(toplevel.id)
                                    : toplevel.appId;
        window.name = toplevel.title.isEmpty()
                          ? program
                          : QStringLiteral("%1 (\"%2\")").arg(program, toplevel.title);
        return window;
    }

    // Sends what waits and handles what comes until the compositor has answered everything
    // sent so far; false when the connection broke or no answer came in time.
    bool roundTrip() {
        if (broken_)
            return false;
        bool answered = false;
        wl_callback* sync = wl_display_sync(display_);
        static const wl_callback_listener listener = {[](void* data, wl_callback*, uint32_t) {
            *static_cast<bool*>(data) = true;
        }};
        wl_callback_add_listener(sync, &listener, &answered);
        const Clock::time_point deadline = Clock::now() + ForeignToplevelTimeLimit;
        while (!answered && !broken_) {
            if (!pump(deadline))
                broken_ = true;
        }
        wl_callback_destroy(sync);
        return !broken_;
    }

    bool pump(Clock::time_point deadline) {
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0)
                return false;
        }
        short events = POLLIN;
        if (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return false;
            }
            events |= POLLOUT;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{wl_display_get_fd(display_), events, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR) {
            wl_display_cancel_read(display_);
            return true;
        }
        if (polled <= 0) {
            wl_display_cancel_read(display_);
            return false;
        }
        if (ready.revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0)
                return false;
        } else {
            wl_display_cancel_read(display_);
        }
        return wl_display_dispatch_pending(display_) >= 0;
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* self = static_cast<ForeignToplevelWindows*>(data);
        if (self->manager_ ||
            std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
            return;
        self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, qMin(version, 3u)));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener = {global, globalRemoved};

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<ForeignToplevelWindows*>(data);
        auto added = std::make_unique<Toplevel>();
        added->owner = self;
        added->handle = handle;
        added->id = ++self->lastId_;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &HandleListener, added.get());
        self->toplevels_[added->id] = std::move(added);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        auto* self = static_cast<ForeignToplevelWindows*>(data);
        self->finished_ = true;
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self->manager_ = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener ManagerListener = {toplevel,
                                                                                  finished};

    static Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }
    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
        of(data).title = QString::fromUtf8(text);
    }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
        of(data).appId = QString::fromUtf8(text);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).complete = true; }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        ForeignToplevelWindows* self = of(data).owner;
        const std::uint64_t id = of(data).id;
        // Opened and closed between two looks: a question answered meanwhile, perhaps.
        if (!of(data).listed && (self->ownAppId_.isEmpty() || of(data).appId != self->ownAppId_))
            self->cameAndWent_ << describe(of(data));
        // A dialog whose parent goes keeps no pointer to it.
        for (auto& [other, toplevel] : self->toplevels_) {
            if (toplevel->parent == &of(data))
                toplevel->parent = nullptr;
        }
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        self->toplevels_.erase(id);
    }
    static void parent(void* data, zwlr_foreign_toplevel_handle_v1*,
                       zwlr_foreign_toplevel_handle_v1* parentHandle) {
        of(data).parent = parentHandle
                              ? static_cast<Toplevel*>(
                                    zwlr_foreign_toplevel_handle_v1_get_user_data(parentHandle))
                              : nullptr;
    }
    static constexpr zwlr_foreign_toplevel_handle_v1_listener HandleListener = {
        title, appId, outputEnter, outputLeave, state, done, closed, parent};

    wl_display* display_;
    std::unique_ptr<SessionWindows> xwayland_;
    QString ownAppId_;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::map<std::uint64_t, std::unique_ptr<Toplevel>> toplevels_; // by id: announced order
    QList<SessionWindow> cameAndWent_;
    std::uint64_t lastId_ = 0;
    bool finished_ = false;
    bool broken_ = false;
};

} // namespace

std::unique_ptr<SessionWindows> openForeignToplevelWindows() {
    // WAYLAND_SOCKET hands its one connection to one client, Qt's.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    auto windows = std::make_unique<ForeignToplevelWindows>(
        display, qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : openX11SessionWindows());
    if (!windows->start())
        return nullptr;
    return windows;
}

} // namespace duskell::sessionexit
