#include "platform/snapshot/X11ScreenCopies.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <algorithm>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace duskell::x11 {

namespace {

// The monitors of `root` as the server lists them (RandR 1.5), the same list Qt makes its
// screens from; empty when the server cannot list them.
QList<QRect> monitorAreas(xcb_connection_t* connection, const xcb_screen_t& root) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return {};
    // Asked together: one round trip. A server older than 1.5 answers the second with an error.
    const auto version = xcb_randr_query_version(connection, 1, 5);
    const auto monitors = xcb_randr_get_monitors(connection, root.root, 1);
    discard(xcb_randr_query_version_reply(connection, version, nullptr));
    const Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, monitors, nullptr));
    if (!reply)
        return {};
    const QRect rootArea(0, 0, root.width_in_pixels, root.height_in_pixels);
    QList<QRect> areas;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const QRect area =
            QRect(it.data->x, it.data->y, it.data->width, it.data->height).intersected(rootArea);
        if (!area.isEmpty() && !areas.contains(area)) // mirrored monitors share one copy
            areas.append(area);
    }
    return areas;
}

} // namespace

std::unique_ptr<ScreenCopies> ScreenCopies::begin() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<ScreenCopies> copies(new ScreenCopies(connection));
    const xcb_screen_t* root = defaultRoot(connection);
    if (!root)
        return nullptr;
    const QList<QRect> areas = monitorAreas(connection, *root);
    if (areas.isEmpty())
        return nullptr;

    copies->age_.start();
    const std::vector<RootCopy> made = copyFromRoot(connection, *root, areas);
    for (qsizetype i = 0; i < areas.size(); ++i)
        copies->copies_.push_back({areas[i], made[static_cast<std::size_t>(i)]});
    return copies;
}

ScreenCopies::~ScreenCopies() {
    // Closing the connection frees what it made; a window showing a copy keeps that one.
    xcb_disconnect(connection_);
}

std::vector<uint32_t> ScreenCopies::take(const QList<QRect>& areas) {
    if (!age_.isValid() || age_.elapsed() > FreshForMs)
        return {};
    std::vector<uint32_t> pixmaps;
    for (const QRect& area : areas) {
        const auto copy = std::find_if(copies_.begin(), copies_.end(),
                                       [&](const Copy& c) { return c.area == area; });
        if (copy == copies_.end())
            return {};
        pixmaps.push_back(copy->server.pixmap);
    }
    if (!checked_) {
        // The answer to the first check comes once the server has handled every request
        // before it, the copies too: from here on, windows mapped on any connection come
        // after them.
        checked_ = true;
        made_ = true;
        for (const Copy& copy : copies_) {
            if (Reply<xcb_generic_error_t>(
                    xcb_request_check(connection_, xcb_void_cookie_t{copy.server.made})))
                made_ = false;
        }
    }
    if (!made_ || xcb_connection_has_error(connection_))
        return {};
    return pixmaps;
}

} // namespace duskell::x11
