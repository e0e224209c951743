/*
 * Finds the X screen Qt is connected to, checks how it stores pixels, and copies parts of it on
 * the server. connection() gives the connection, defaultRoot() turns it into a screen, and the
 * remaining calls take both as valid, without null checks. copyFromRoot() only queues requests and
 * flushes, so the copies hold what the screen shows when the server handles them. makeOpaque()
 * works on pixels already read back.
 */
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace duskell::x11 {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

const xcb_screen_t* defaultRoot(xcb_connection_t* connection) {
    if (!connection)
        return nullptr;
    char* host = nullptr;
    int display = 0, screenNumber = 0;
    // With a null name xcb parses DISPLAY: ":0.1" gives screen 1, so the loop below steps once. A
    // number past the last screen leaves no roots, and the result is null.
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber))
        screenNumber = 0;
    discard(host);
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data : nullptr;
}

bool storesRgb32(xcb_connection_t* connection, const xcb_screen_t& root) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Depth 24 is enough for three 8-bit channels; the padding to 32 bits is checked separately,
    // through the pixmap format of that depth.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || root.root_depth < 24)
        return false;
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == root.root_depth)
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
    for (auto depths = xcb_screen_allowed_depths_iterator(&root); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            if (visual.visual_id == root.root_visual)
                return thirtyTwoBits && visual.red_mask == 0xFF0000 &&
                       visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
        }
    }
    return false;
}

std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const QList<QRect>& areas) {
    std::vector<RootCopy> copies;
    for (const QRect& area : areas) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        // Being checked, a failure is kept for whoever asks by this sequence number, and does not
        // turn up among the connection's events.
        const xcb_void_cookie_t made = xcb_create_pixmap_checked(
            connection, root.root_depth, pixmap, root.root, static_cast<uint16_t>(area.width()),
            static_cast<uint16_t>(area.height()));
        copies.push_back({pixmap, made.sequence});
    }
    const xcb_gcontext_t context = xcb_generate_id(connection);
    // Values follow the order of the mask bits, subwindow mode first. Without IncludeInferiors,
    // child windows would be clipped out of the copy; the 0 stops an exposure event for each copy.
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0u};
    xcb_create_gc(connection, context, root.root, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                  values);
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const QRect& area = areas[i];
        xcb_copy_area(connection, root.root, copies[static_cast<std::size_t>(i)].pixmap, context,
                      static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()), 0, 0,
                      static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()));
    }
    // Requests run in order, so the copies above are done before the context goes.
    xcb_free_gc(connection, context);
    xcb_flush(connection);
    return copies;
}

void makeOpaque(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        // Needs 32-bit pixels: 0x00123456 becomes 0xFF123456. scanLine() detaches, so an image
        // sharing its pixels gets its own memory here.
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixel[x] |= 0xFF000000;
    }
}

} // namespace duskell::x11
