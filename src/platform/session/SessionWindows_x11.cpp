// The session's windows on X11, as the EWMH and ICCCM describe them: the window manager's
// client list, each window's type, process, protocols and names, and the ICCCM
// WM_DELETE_WINDOW message, which is what a window's close button sends.
#include "platform/session/SessionWindows.h"

#include "platform/x11/X11Reply.h"

#include <QByteArray>
#include <QHash>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace duskell::sessionexit {
namespace {

using x11::Reply;

class X11SessionWindows final : public SessionWindows {
public:
    X11SessionWindows(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), root_(root) {}
    ~X11SessionWindows() override { xcb_disconnect(connection_); }

    std::optional<QList<SessionWindow>> list() override {
        std::optional<QList<xcb_window_t>> clients = windows(root_, atom("_NET_CLIENT_LIST"));
        // No EWMH window manager: the top-level windows are the root's mapped children.
        if (!clients && !managed())
            clients = mappedChildren();
        if (!clients)
            return std::nullopt;
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        const xcb_atom_t desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        const std::int64_t ownPid = getpid();
        QList<SessionWindow> result;
        for (xcb_window_t id : *clients) {
            const QList<std::uint32_t> types =
                cardinals(id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
            // The session's furniture: panels and the desktop's icons stay, unasked.
            if (types.contains(dock) || types.contains(desktop))
                continue;
            SessionWindow window;
            window.id = id;
            window.pid = cardinals(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL).value(0);
            if (window.pid == ownPid)
                continue;
            window.leader = cardinals(id, atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW).value(0);
            window.transientFor =
                cardinals(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).value(0);
            window.canBeAsked =
                cardinals(id, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM).contains(deleteWindow);
            window.name = name(id);
            result << window;
        }
        return result;
    }

    void askToClose(const SessionWindow& window) override {
        // ICCCM 4.2.8: a ClientMessage of type WM_PROTOCOLS to the window itself, with no event
        // mask, so that only its owner gets it.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window.id);
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, false, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    QString howAsked() const override { return QStringLiteral("WM_DELETE_WINDOW"); }

    QString windowManager() const override {
        auto* self = const_cast<X11SessionWindows*>(this);
        const std::optional<QList<xcb_window_t>> check =
            self->windows(root_, self->atom("_NET_SUPPORTING_WM_CHECK"));
        if (!check || check->isEmpty())
            return {};
        return QString::fromUtf8(
            self->property(check->first(), self->atom("_NET_WM_NAME"), self->atom("UTF8_STRING")));
    }

private:
    // Whether an EWMH window manager says it runs.
    bool managed() {
        const std::optional<QList<xcb_window_t>> check =
            windows(root_, atom("_NET_SUPPORTING_WM_CHECK"));
        return check && !check->isEmpty();
    }

    std::optional<QList<xcb_window_t>> mappedChildren() {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        QList<xcb_window_t> result;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
            // Menus, tooltips and other override-redirect windows are no one's work.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                !attributes->override_redirect &&
                attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                result << children[i];
        }
        return result;
    }

    xcb_atom_t atom(const char* name) {
        const auto known = atoms_.constFind(QByteArray(name));
        if (known != atoms_.constEnd())
            return *known;
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms_.insert(QByteArray(name), value);
        return value;
    }

    // The bytes of a property of `type` (XCB_ATOM_ANY for any), at most 64 KiB of it.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                        bool* exists = nullptr) {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 16384), nullptr));
        if (exists)
            *exists = reply && reply->type != XCB_ATOM_NONE;
        if (!reply || reply->type == XCB_ATOM_NONE)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // A property of 32-bit items (CARDINAL, WINDOW, ATOM).
    QList<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        const QByteArray bytes = property(window, name, type);
        QList<std::uint32_t> values;
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
            std::uint32_t value;
            std::memcpy(&value, bytes.constData() + at, 4);
            values << value;
        }
        return values;
    }

    std::optional<QList<xcb_window_t>> windows(xcb_window_t window, xcb_atom_t name) {
        bool exists = false;
        const QByteArray bytes = property(window, name, XCB_ATOM_WINDOW, &exists);
        if (!exists)
            return std::nullopt;
        QList<xcb_window_t> ids;
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
            xcb_window_t id;
            std::memcpy(&id, bytes.constData() + at, 4);
            ids << id;
        }
        return ids;
    }

    // "Mousepad (\"*Untitled 1 - Mousepad\")": the program's class and the window's title.
    QString name(xcb_window_t window) {
        QString title =
            QString::fromUtf8(property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        if (title.isEmpty())
            title = QString::fromLatin1(property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
        // WM_CLASS: the instance name, a NUL, the class name, a NUL.
        const QList<QByteArray> classes =
            property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        QString program = QString::fromLocal8Bit(classes.value(1));
        if (program.isEmpty())
            program = QStringLiteral("window 0x%1").arg(window, 0, 16);
        return title.isEmpty() ? program : QStringLiteral("%1 (\"%2\")").arg(program, title);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    QHash<QByteArray, xcb_atom_t> atoms_;
};

// No display at all (a text console): no window to ask.
class NoWindows final : public SessionWindows {
public:
    std::optional<QList<SessionWindow>> list() override { return QList<SessionWindow>{}; }
    void askToClose(const SessionWindow&) override {}
    QString howAsked() const override { return QStringLiteral("WM_DELETE_WINDOW"); }
    QString windowManager() const override { return {}; }
};

} // namespace

std::unique_ptr<SessionWindows> openSessionWindows() {
    // On a Wayland desktop the X display is Xwayland's, which lists only its own windows: the
    // Wayland ones would be left unasked. sway's tree and the wlroots foreign-toplevel list
    // hold them all.
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK"))
        return openSwaySessionWindows();
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return openForeignToplevelWindows();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::make_unique<NoWindows>();
    return openX11SessionWindows();
}

std::unique_ptr<SessionWindows> openX11SessionWindows() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11SessionWindows>(connection, screens.data->root);
}

} // namespace duskell::sessionexit
