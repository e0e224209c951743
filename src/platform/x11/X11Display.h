#pragma once
// The X server this process shows its windows on, as the snapshot and the windows' own
// painting reach it: Qt's connection, the root window, how the screen stores its pixels.
#include <QImage>
#include <QList>
#include <QRect>
#include <vector>
#include <xcb/xcb.h>

namespace duskell::x11 {

// Qt's connection to the X server; null on any other display platform.
xcb_connection_t* connection();

// The root window of the X screen this process shows its windows on; null when not on X11.
const xcb_screen_t* defaultRoot(xcb_connection_t* connection);

// Whether the screen's pixels, read as a ZPixmap image, are what Format_RGB32 holds: 32 bits
// per pixel, least significant byte first, blue, green and red in the low three bytes (the
// top byte is undefined). Pictures in that format then go to and from the server as they are.
bool storesRgb32(xcb_connection_t* connection, const xcb_screen_t& root);

// A copy of part of the screen on the server, and the request that made its pixmap (checked:
// whether the server had room is asked later, with xcb_request_check).
struct RootCopy {
    uint32_t pixmap = 0;
    unsigned made = 0;
};

// Asks the server to copy each of `areas` of `root` (what the screen shows, windows included)
// into a pixmap of its own, in request order, and flushes; never waits for the copy.
std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const QList<QRect>& areas);

// Sets the top byte of every pixel read from such a screen, which the server leaves undefined
// and Format_RGB32 wants opaque.
void makeOpaque(QImage& image);

} // namespace duskell::x11
