#include "platform/snapshot/X11EarlyScreens.h"
#include "platform/x11/X11Reply.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <xcb/randr.h>
#include <xcb/shape.h>

namespace duskell::x11 {

namespace {

// The monitors of `root` as the server lists them (RandR 1.5), the same list Qt makes its
// screens from; empty when the server cannot list them.
std::vector<ScreenArea> monitorAreas(xcb_connection_t* connection, const xcb_screen_t& root) {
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
    std::vector<ScreenArea> areas;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        // Only what lies on the root window.
        const int left = std::max<int>(it.data->x, 0);
        const int top = std::max<int>(it.data->y, 0);
        const int right = std::min<int>(it.data->x + it.data->width, root.width_in_pixels);
        const int bottom = std::min<int>(it.data->y + it.data->height, root.height_in_pixels);
        const ScreenArea area{left, top, right - left, bottom - top};
        if (area.width > 0 && area.height > 0 &&
            std::find(areas.begin(), areas.end(), area) == areas.end()) // mirrored: one copy
            areas.push_back(area);
    }
    return areas;
}

// Asks whether a compositing manager draws the screen (it owns _NET_WM_CM_Sn); answered by
// composited().
xcb_intern_atom_cookie_t askCompositing(xcb_connection_t* connection) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
}

bool composited(xcb_connection_t* connection, xcb_intern_atom_cookie_t asked) {
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection, asked, nullptr));
    if (!atom)
        return true; // not known: as if one did, the way that holds for both
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return !owner || owner->owner != XCB_NONE;
}

// What the early windows are called, for a person (and a test) looking at the window list.
constexpr char CoverName[] = "Duskell frozen screen";
constexpr char CoverClass[] = "duskell\0Duskell"; // WM_CLASS: instance and class

} // namespace

std::unique_ptr<EarlyScreens> EarlyScreens::begin() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<EarlyScreens> screens(new EarlyScreens(connection));
    // Both extensions and the compositing manager's name asked for at once: one round trip.
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    xcb_prefetch_extension_data(connection, &xcb_shape_id);
    const xcb_intern_atom_cookie_t compositing = askCompositing(connection);
    const xcb_screen_t* root = defaultRoot(connection);
    if (!root)
        return nullptr;
    const std::vector<ScreenArea> areas = monitorAreas(connection, *root);
    if (areas.empty())
        return nullptr;

    screens->copiedAt_ = std::chrono::steady_clock::now();
    // Without an empty input shape a window over the screens would take the clicks meant for
    // the windows under it: no early windows then, only the copies; Qt's windows freeze the
    // screens as before.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) {
        const std::vector<RootCopy> made = copyFromRoot(connection, *root, areas);
        for (std::size_t i = 0; i < areas.size(); ++i)
            screens->copies_.push_back({areas[i], made[i]});
        return screens;
    }
    if (composited(connection, compositing)) {
        // A compositing manager draws each window from a picture of its own: the copies first,
        // then the windows that show them.
        const std::vector<RootCopy> made = copyFromRoot(connection, *root, areas);
        for (std::size_t i = 0; i < areas.size(); ++i) {
            screens->copies_.push_back({areas[i], made[i]});
            screens->cover(*root, areas[i], made[i].pixmap);
        }
        xcb_flush(connection);
        return screens;
    }
    // Otherwise the windows first, mapped with no background: each shows what was on its
    // monitor, and the server paints and copies nothing before the screens are frozen. Then
    // each window's picture is copied, exactly what it shows, and that copy becomes its
    // background for whatever may expose it later.
    std::vector<CopySource> sources;
    for (const ScreenArea& area : areas)
        sources.push_back(
            {screens->cover(*root, area, XCB_BACK_PIXMAP_NONE), {0, 0, area.width, area.height}});
    xcb_flush(connection);
    const std::vector<RootCopy> made = copyFromWindows(connection, *root, sources);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        screens->copies_.push_back({areas[i], made[i]});
        xcb_change_window_attributes(connection, sources[i].drawable, XCB_CW_BACK_PIXMAP,
                                     &made[i].pixmap);
    }
    xcb_flush(connection);
    return screens;
}

uint32_t EarlyScreens::cover(const xcb_screen_t& root, const ScreenArea& area,
                             uint32_t background) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // Override-redirect: no window manager frames, moves or stacks it. A background picture
    // the server paints itself whenever the window is shown.
    const uint32_t values[] = {background, 1u};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root.root,
                      static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                      static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height), 0,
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
    return window;
}

void EarlyScreens::uncover() {
    for (const uint32_t window : std::exchange(cover_, {}))
        xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

EarlyScreens::~EarlyScreens() {
    xcb_disconnect(connection_);
}

} // namespace duskell::x11
