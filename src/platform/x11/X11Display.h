#pragma once
// The X server this process shows its windows on, as the snapshot and the windows' own
// painting reach it: Qt's connection, the root window, how the screen stores its pixels.
#include "platform/x11/X11Root.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <vector>
#include <xcb/xcb.h>

namespace duskell::x11 {

// Qt's connection to the X server; null on any other display platform.
xcb_connection_t* connection();

// Whether the screen's pixels, read as a ZPixmap image, are what Format_RGB32 holds: 32 bits
// per pixel, least significant byte first, blue, green and red in the low three bytes (the
// top byte is undefined). Pictures in that format then go to and from the server as they are.
bool storesRgb32(xcb_connection_t* connection, const xcb_screen_t& root);

// copyFromRoot() for areas as Qt gives them.
std::vector<RootCopy> copyFromRoot(xcb_connection_t* connection, const xcb_screen_t& root,
                                   const QList<QRect>& areas);

// Sets the top byte of every pixel read from such a screen, which the server leaves undefined
// and Format_RGB32 wants opaque.
void makeOpaque(QImage& image);

} // namespace duskell::x11
