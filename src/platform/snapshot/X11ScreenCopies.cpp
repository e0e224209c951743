#include "platform/snapshot/X11ScreenCopies.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

namespace duskell::x11 {

std::unique_ptr<ScreenCopies> ScreenCopies::begin() {
    return adopt(EarlyScreens::begin());
}

std::unique_ptr<ScreenCopies> ScreenCopies::adopt(std::unique_ptr<EarlyScreens> early) {
    if (!early)
        return nullptr;
    return std::unique_ptr<ScreenCopies>(new ScreenCopies(std::move(early)));
}

void ScreenCopies::watchMaps(const std::vector<uint32_t>& windows) {
    xcb_connection_t* connection = early_->connection();
    watched_ = windows;
    // A window manager maps its frame, with our window in it, on the root window, and may
    // move it after.
    const uint32_t onRoot = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const xcb_screen_t* root = defaultRoot(connection);
    if (root)
        xcb_change_window_attributes(connection, root->root, XCB_CW_EVENT_MASK, &onRoot);
    const uint32_t own = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (const uint32_t window : watched_)
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &own);
    xcb_flush(connection);
}

bool ScreenCopies::watchedCoverTheScreens() {
    xcb_connection_t* connection = early_->connection();
    const xcb_screen_t* root = defaultRoot(connection);
    if (!root || watched_.empty())
        return false;
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
    };
    std::vector<Asked> asked;
    for (const uint32_t window : watched_)
        asked.push_back({xcb_get_window_attributes(connection, window),
                         xcb_get_geometry(connection, window),
                         xcb_translate_coordinates(connection, window, root->root, 0, 0)});
    QList<QRect> shown;
    for (const Asked& question : asked) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, question.attributes, nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, question.geometry, nullptr));
        const Reply<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(connection, question.place, nullptr));
        if (attributes && geometry && place && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.append(QRect(place->dst_x, place->dst_y, geometry->width, geometry->height));
    }
    // A window manager may map a window first elsewhere and move it after: each monitor must
    // be covered where it is.
    for (const EarlyScreens::Copy& copy : early_->copies()) {
        const QRect monitor(copy.area.x, copy.area.y, copy.area.width, copy.area.height);
        const bool covered = std::any_of(shown.begin(), shown.end(),
                                         [&](const QRect& area) { return area.contains(monitor); });
        if (!covered)
            return false;
    }
    return true;
}

int ScreenCopies::fileDescriptor() const {
    return xcb_get_file_descriptor(early_->connection());
}

void ScreenCopies::readEvents() {
    // Only their coming matters: whoever waits for them looks at the windows afresh.
    while (xcb_generic_event_t* event = xcb_poll_for_event(early_->connection()))
        std::free(event);
}

void ScreenCopies::uncover() {
    early_->uncover();
}

// Closing the connection frees what it made; a window showing a copy keeps that one.
ScreenCopies::~ScreenCopies() = default;

std::vector<uint32_t> ScreenCopies::take(const QList<QRect>& areas) {
    // While the early windows stand, the screens show the copies whatever their age.
    const auto age = std::chrono::steady_clock::now() - early_->copiedAt();
    if (!covering() && age > HeadStartFreshFor)
        return {};
    std::vector<uint32_t> pixmaps;
    const std::vector<EarlyScreens::Copy>& copies = early_->copies();
    for (const QRect& area : areas) {
        const ScreenArea wanted{area.x(), area.y(), area.width(), area.height()};
        const auto copy =
            std::find_if(copies.begin(), copies.end(),
                         [&](const EarlyScreens::Copy& c) { return c.area == wanted; });
        if (copy == copies.end())
            return {};
        pixmaps.push_back(copy->server.pixmap);
    }
    xcb_connection_t* connection = early_->connection();
    if (!checked_) {
        // The answer to the first check comes once the server has handled every request
        // before it, the copies too: from here on, windows mapped on any connection come
        // after them.
        checked_ = true;
        made_ = true;
        for (const EarlyScreens::Copy& copy : copies) {
            if (Reply<xcb_generic_error_t>(
                    xcb_request_check(connection, xcb_void_cookie_t{copy.server.made})))
                made_ = false;
        }
    }
    if (!made_ || xcb_connection_has_error(connection))
        return {};
    return pixmaps;
}

} // namespace duskell::x11
