/*
 * Finds the root window DISPLAY names and queues copies of window areas that stay on the server.
 * copyFromRoot() turns its areas into sources on the root and hands them to copyFromWindows(),
 * which requests all pixmaps first and then fills them. The pixmaps are not freed here: they pass
 * to the caller.
 */
#include "platform/x11/X11Root.h"
#include "platform/x11/X11Reply.h"

namespace duskell::x11 {

int defaultScreenNumber() {
    char* host = nullptr;
    int display = 0, screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber))
        screenNumber = 0;
    // xcb allocates the host string, which is not needed; ":0.1" gives screen 1 and ":0" gives 0.
    discard(host);
    return screenNumber;
}

const xcb_screen_t* defaultRoot(xcb_connection_t* connection) {
    if (!connection)
        return nullptr;
    const int screenNumber = defaultScreenNumber();
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // `rem` counts the screens left, so a number past the last one ends with 0 and returns null.
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data : nullptr;
}

std::vector<RootCopy> copyFromWindows(xcb_connection_t* connection, const xcb_screen_t& root,
                                      const std::vector<CopySource>& sources) {
    std::vector<RootCopy> copies;
    for (const CopySource& source : sources) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        const xcb_void_cookie_t made = xcb_create_pixmap_checked(
            connection, root.root_depth, pixmap, root.root,
            static_cast<uint16_t>(source.area.width), static_cast<uint16_t>(source.area.height));
        copies.push_back({pixmap, made.sequence});
    }
    const xcb_gcontext_t context = xcb_generate_id(connection);
    // Values must follow the order of their mask bits. Without the first, child windows would be
    // left out of the copy; the 0 stops an exposure event per copy.
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0u};
    xcb_create_gc(connection, context, root.root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                  values);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const CopySource& source = sources[i];
        // The pixmaps have the root's depth, and the server refuses a copy between different
        // depths.
        xcb_copy_area(connection, source.drawable, copies[i].pixmap, context,
                      static_cast<int16_t>(source.area.x), static_cast<int16_t>(source.area.y), 0,
                      0, static_cast<uint16_t>(source.area.width),
                      static_cast<uint16_t>(source.area.height));
    }
    // Requests run in order, so the copies are done with the context before it goes.
    xcb_free_gc(connection, context);
    xcb_flush(connection);
    return copies;
}

std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const std::vector<ScreenArea>& areas) {
    std::vector<CopySource> sources;
    for (const ScreenArea& area : areas)
        sources.push_back({root.root, area});
    return copyFromWindows(connection, root, sources);
}

} // namespace duskell::x11
