/*
 * Reaches the X server over Qt's connection and relates its pixel layout to Qt's 32-bit pictures.
 * storesRgb32() reads only the setup data xcb received on connecting, so it costs no round trip.
 */
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace duskell::x11 {

xcb_connection_t* connection() {
    // Null before the application object exists as well as on other platforms.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool storesRgb32(xcb_connection_t* connection, const xcb_screen_t& root) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || root.root_depth < 24)
        return false;
    // Depth and storage size differ: a depth of 24 may be stored in 32 bits or packed into 24, so
    // the format listed for the root's depth decides.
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
            // The depth alone does not settle the channel order. A 30-bit root passes the depth
            // test above, but its ten-bit masks fail here.
            if (visual.visual_id == root.root_visual)
                return thirtyTwoBits && visual.red_mask == 0xFF0000 &&
                       visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;
        }
    }
    return false;
}

std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const QList<QRect>& areas) {
    std::vector<ScreenArea> plain;
    for (const QRect& area : areas)
        plain.push_back({area.x(), area.y(), area.width(), area.height()});
    return copyFromRoot(connection, root, plain);
}

void makeOpaque(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        // 0x00123456 becomes 0xFF123456. scanLine() detaches first, so another QImage sharing
        // these pixels keeps its own.
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixel[x] |= 0xFF000000;
    }
}

} // namespace duskell::x11
