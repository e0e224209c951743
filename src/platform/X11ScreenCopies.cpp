#include "X11ScreenCopies.h"

#include <algorithm>
#include <cstdlib>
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
    std::free(xcb_randr_query_version_reply(connection, version, nullptr));
    xcb_randr_get_monitors_reply_t* reply =
        xcb_randr_get_monitors_reply(connection, monitors, nullptr);
    if (!reply)
        return {};
    const QRect rootArea(0, 0, root.width_in_pixels, root.height_in_pixels);
    QList<QRect> areas;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const QRect area =
            QRect(it.data->x, it.data->y, it.data->width, it.data->height).intersected(rootArea);
        if (!area.isEmpty() && !areas.contains(area)) // mirrored monitors share one copy
            areas.append(area);
    }
    std::free(reply);
    return areas;
}

} // namespace

std::unique_ptr<ScreenCopies> ScreenCopies::begin() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<ScreenCopies> copies(new ScreenCopies(connection));
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem)
        return nullptr;
    const xcb_screen_t& root = *roots.data;
    const QList<QRect> areas = monitorAreas(connection, root);
    if (areas.isEmpty())
        return nullptr;

    copies->age_.start();
    for (const QRect& area : areas) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        const xcb_void_cookie_t made = xcb_create_pixmap_checked(
            connection, root.root_depth, pixmap, root.root, static_cast<uint16_t>(area.width()),
            static_cast<uint16_t>(area.height()));
        copies->copies_.push_back({area, pixmap, made.sequence});
    }
    // What the screen shows, windows included.
    const xcb_gcontext_t context = xcb_generate_id(connection);
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0u};
    xcb_create_gc(connection, context, root.root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                  values);
    for (const Copy& copy : copies->copies_)
        xcb_copy_area(connection, root.root, copy.pixmap, context,
                      static_cast<int16_t>(copy.area.x()), static_cast<int16_t>(copy.area.y()), 0,
                      0, static_cast<uint16_t>(copy.area.width()),
                      static_cast<uint16_t>(copy.area.height()));
    xcb_free_gc(connection, context);
    xcb_flush(connection);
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
        pixmaps.push_back(copy->pixmap);
    }
    if (!checked_) {
        // The answer to the first check comes once the server has handled every request
        // before it, the copies too: from here on, windows mapped on any connection come
        // after them.
        checked_ = true;
        made_ = true;
        for (const Copy& copy : copies_) {
            if (xcb_generic_error_t* error =
                    xcb_request_check(connection_, xcb_void_cookie_t{copy.made})) {
                std::free(error);
                made_ = false;
            }
        }
    }
    if (!made_ || xcb_connection_has_error(connection_))
        return {};
    return pixmaps;
}

} // namespace duskell::x11
