#include "platform/snapshot/X11ScreenCopies.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <xcb/randr.h>
#include <xcb/shape.h>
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

// What the early windows are called, for a person (and a test) looking at the window list.
constexpr char CoverName[] = "Duskell frozen screen";
constexpr char CoverClass[] = "duskell\0Duskell"; // WM_CLASS: instance and class

} // namespace

std::unique_ptr<ScreenCopies> ScreenCopies::begin() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<ScreenCopies> copies(new ScreenCopies(connection));
    // Both extensions asked for at once: one round trip.
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    xcb_prefetch_extension_data(connection, &xcb_shape_id);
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
    copies->cover(*root);
    return copies;
}

void ScreenCopies::cover(const xcb_screen_t& root) {
    // Without an empty input shape a window over the screens would take the clicks meant for
    // the windows under it: no early windows then; Qt's windows freeze the screens as before.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    for (const Copy& copy : copies_) {
        const xcb_window_t window = xcb_generate_id(connection_);
        // Override-redirect: no window manager frames, moves or stacks it. The background is
        // the copy, which the server paints itself whenever the window is shown.
        const uint32_t values[] = {copy.server.pixmap, 1u};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root.root,
                          static_cast<int16_t>(copy.area.x()), static_cast<int16_t>(copy.area.y()),
                          static_cast<uint16_t>(copy.area.width()),
                          static_cast<uint16_t>(copy.area.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, root.root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        // No input region: clicks and the pointer go to whatever is under it.
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                             XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(CoverName)),
                            CoverName);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, sizeof CoverClass, CoverClass);
        xcb_map_window(connection_, window);
        cover_.push_back(window);
    }
    xcb_flush(connection_);
}

void ScreenCopies::watchMaps(const std::vector<uint32_t>& windows) {
    watched_ = windows;
    // A window manager maps its frame, with our window in it, on the root window, and may
    // move it after.
    const uint32_t onRoot = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const xcb_screen_t* root = defaultRoot(connection_);
    if (root)
        xcb_change_window_attributes(connection_, root->root, XCB_CW_EVENT_MASK, &onRoot);
    const uint32_t own = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (const uint32_t window : watched_)
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &own);
    xcb_flush(connection_);
}

bool ScreenCopies::watchedCoverTheScreens() {
    const xcb_screen_t* root = defaultRoot(connection_);
    if (!root || watched_.empty())
        return false;
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t place;
    };
    std::vector<Asked> asked;
    for (const uint32_t window : watched_)
        asked.push_back({xcb_get_window_attributes(connection_, window),
                         xcb_get_geometry(connection_, window),
                         xcb_translate_coordinates(connection_, window, root->root, 0, 0)});
    QList<QRect> shown;
    for (const Asked& question : asked) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, question.attributes, nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, question.geometry, nullptr));
        const Reply<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(connection_, question.place, nullptr));
        if (attributes && geometry && place && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.append(QRect(place->dst_x, place->dst_y, geometry->width, geometry->height));
    }
    // A window manager may map a window first elsewhere and move it after: each monitor must
    // be covered where it is.
    for (const Copy& copy : copies_) {
        const bool covered = std::any_of(shown.begin(), shown.end(), [&](const QRect& area) {
            return area.contains(copy.area);
        });
        if (!covered)
            return false;
    }
    return true;
}

int ScreenCopies::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

void ScreenCopies::readEvents() {
    // Only their coming matters: whoever waits for them looks at the windows afresh.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        std::free(event);
}

void ScreenCopies::uncover() {
    for (const uint32_t window : std::exchange(cover_, {}))
        xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

ScreenCopies::~ScreenCopies() {
    // Closing the connection frees what it made; a window showing a copy keeps that one.
    xcb_disconnect(connection_);
}

std::vector<uint32_t> ScreenCopies::take(const QList<QRect>& areas) {
    // While the early windows stand, the screens show the copies whatever their age.
    if (!age_.isValid() || (!covering() && age_.elapsed() > FreshForMs))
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
