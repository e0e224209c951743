// The session's windows on sway, through its IPC socket (SWAYSOCK): the tree's views, and
// "[con_id=N] kill" for each, which sends a Wayland view xdg_toplevel's close and an Xwayland
// view WM_DELETE_WINDOW (sway 1.7 has no criterion for all views at once).
#include "platform/session/SessionWindows.h"

#include "platform/session/SwayTree.h"

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace duskell::sessionexit {
namespace {

// Each IPC exchange is bounded: a compositor that stops answering must not hold us for ever.
constexpr int IpcTimeLimitMs = 2000;
constexpr quint32 RunCommand = 0, Subscribe = 2, GetTree = 4;
constexpr quint32 WindowEvent = 0x80000003;
constexpr char Magic[] = "i3-ipc";
constexpr int MagicSize = 6, HeaderSize = MagicSize + 8;

class Socket {
public:
    explicit Socket(const QByteArray& path) {
        sockaddr_un address{};
        if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 &&
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // One request and its reply's payload; null on any failure or after the time limit.
    std::optional<QByteArray> exchange(quint32 type, const QByteArray& payload) {
        if (fd_ < 0)
            return std::nullopt;
        QByteArray message(Magic, MagicSize);
        const quint32 length = static_cast<quint32>(payload.size());
        message.append(reinterpret_cast<const char*>(&length), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message.append(payload);
        if (!transfer(message.data(), message.size(), POLLOUT))
            return std::nullopt;
        char header[HeaderSize];
        if (!transfer(header, HeaderSize, POLLIN) || std::memcmp(header, Magic, MagicSize) != 0)
            return std::nullopt;
        quint32 replyLength = 0;
        std::memcpy(&replyLength, header + MagicSize, 4);
        if (replyLength > 64u * 1024 * 1024)
            return std::nullopt;
        QByteArray reply(static_cast<qsizetype>(replyLength), Qt::Uninitialized);
        if (!transfer(reply.data(), reply.size(), POLLIN))
            return std::nullopt;
        return reply;
    }

    // The events that have arrived on a subscribed socket, without waiting for more: their
    // types and payloads.
    QList<std::pair<quint32, QByteArray>> pendingEvents() {
        QList<std::pair<quint32, QByteArray>> events;
        pollfd ready{fd_, POLLIN, 0};
        while (fd_ >= 0 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            char header[HeaderSize];
            if (!transfer(header, HeaderSize, POLLIN) || std::memcmp(header, Magic, MagicSize) != 0)
                break;
            quint32 length = 0, type = 0;
            std::memcpy(&length, header + MagicSize, 4);
            std::memcpy(&type, header + MagicSize + 4, 4);
            if (length > 64u * 1024 * 1024)
                break;
            QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (!transfer(payload.data(), payload.size(), POLLIN))
                break;
            events.append({type, payload});
        }
        return events;
    }

private:
    bool transfer(char* data, qsizetype size, short direction) {
        while (size > 0) {
            pollfd ready{fd_, direction, 0};
            const int polled = ::poll(&ready, 1, IpcTimeLimitMs);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            const ssize_t done = direction == POLLOUT ? ::send(fd_, data, size, MSG_NOSIGNAL)
                                                      : ::recv(fd_, data, size, 0);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            data += done;
            size -= done;
        }
        return true;
    }

    int fd_ = -1;
};

class SwaySessionWindows final : public SessionWindows {
public:
    SwaySessionWindows(QByteArray socketPath, std::unique_ptr<SessionWindows> xwayland)
        : socketPath_(std::move(socketPath)), xwayland_(std::move(xwayland)), events_(socketPath_) {
        // Window events tell of views that open and close between two looks at the tree.
        const std::optional<QByteArray> subscribed =
            events_.exchange(Subscribe, QByteArrayLiteral("[\"window\"]"));
        subscribed_ = subscribed && subscribed->contains("true");
    }

    std::optional<QList<SessionWindow>> list() override {
        const QList<SessionWindow> opened = newViewsSinceLastLook();
        Socket socket(socketPath_);
        const std::optional<QByteArray> tree = socket.exchange(GetTree, {});
        if (!tree)
            return std::nullopt;
        std::optional<QList<SessionWindow>> views = swayViews(*tree, getpid());
        if (!views)
            return std::nullopt;
        // Opened since the last look and already gone: a question answered meanwhile, perhaps.
        // One that opens after the events were read is in this tree, and so among the listed.
        cameAndWent_.clear();
        for (const SessionWindow& view : opened) {
            const bool inTree = std::any_of(views->begin(), views->end(),
                                            [&](const auto& v) { return v.id == view.id; });
            if (!inTree && !listed_.contains(view.id))
                cameAndWent_ << view;
        }
        for (const SessionWindow& view : *views)
            listed_.insert(view.id);
        // An Xwayland view can be asked only where its X window takes WM_DELETE_WINDOW; where
        // that cannot be read, it counts as one that cannot be asked.
        std::optional<QList<SessionWindow>> x11;
        for (SessionWindow& view : *views) {
            if (view.x11Window == 0)
                continue;
            if (!x11 && xwayland_)
                x11 = xwayland_->list();
            view.canBeAsked = false;
            if (x11) {
                for (const SessionWindow& window : *x11) {
                    if (window.id == view.x11Window)
                        view.canBeAsked = window.canBeAsked;
                }
            }
        }
        return views;
    }

    QList<SessionWindow> cameAndWent() override { return std::exchange(cameAndWent_, {}); }

    void askToClose(const SessionWindow& window) override {
        Socket socket(socketPath_);
        socket.exchange(RunCommand, QStringLiteral("[con_id=%1] kill").arg(window.id).toUtf8());
    }

    QString howAsked() const override { return QStringLiteral("sway's [con_id=N] kill"); }

    QString windowManager() const override {
        Socket socket(socketPath_);
        return socket.exchange(GetTree, {}) ? QStringLiteral("sway") : QString();
    }

private:
    QList<SessionWindow> newViewsSinceLastLook() {
        QList<SessionWindow> opened;
        if (!subscribed_)
            return opened;
        for (const auto& [type, payload] : events_.pendingEvents()) {
            if (type != WindowEvent)
                continue;
            const std::optional<SwayWindowEvent> event = swayWindowEvent(payload, getpid());
            if (event && event->change == SwayWindowEvent::Change::New)
                opened << event->view;
        }
        return opened;
    }

    QByteArray socketPath_;
    std::unique_ptr<SessionWindows> xwayland_;
    Socket events_; // subscribed to window events
    bool subscribed_ = false;
    QSet<std::uint64_t> listed_; // every view a look at the tree has found
    QList<SessionWindow> cameAndWent_;
};

} // namespace

std::unique_ptr<SessionWindows> openSwaySessionWindows() {
    const QByteArray path = qgetenv("SWAYSOCK");
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<SwaySessionWindows>(
        path, qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : openX11SessionWindows());
}

} // namespace duskell::sessionexit
