#pragma once
// Pictures whose pixels live in memory the X server shares with us (MIT-SHM): the server copies
// a window's pixels into them, or theirs onto a window, without the pixels passing through the
// connection. Qt's own painting of a window keeps a second screen-sized copy of it; a window
// that puts a shared picture on itself needs none.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>

namespace duskell::x11 {

// Whether pictures can be shared here, as far as can be told without asking the server: on
// X11, with the MIT-SHM extension, a server on this machine (a local connection), and a screen
// that stores pixels as Format_RGB32 does. Whether the server really reaches our memory shows
// when newSharedImage() makes the first picture.
bool sharedImagesOffered();

// A new Format_RGB32 picture of `size` in memory shared with the server, its pixels not yet
// set; null where such memory cannot be had. The memory goes with the last copy of the picture.
QImage newSharedImage(QSize size);

// Whether the pixels of `image` are in shared memory (a copy made on write is not).
bool isShared(const QImage& image);

// Reads the pixels of `drawable` from `from` on into all of `image`, a shared picture; every
// pixel is made opaque. False when the server refused.
bool read(uint32_t drawable, QPoint from, QImage& image);

// Puts the pixels of `image`, a shared picture, inside `area` on `window`, `area`'s top-left
// going to `to`.
void put(uint32_t window, const QImage& image, const QRect& area, QPoint to);

// Fills `area` of `window` with black.
void fillBlack(uint32_t window, const QRect& area);

// Whether `window` stores pixels as the screen does (its depth), so that put() can reach it.
// The first question about a window waits for the server; the answer is kept.
bool matchesScreen(uint32_t window);

// Lets the window show nothing of its own under what is put on it: it no longer keeps a
// background picture alive on the server.
void dropBackground(uint32_t window);

// Tells the window manager not to wait for the window to confirm its frames (the sync request
// protocol Qt offers): Qt confirms them when it paints, and it never paints a window that puts
// its own pixels on the screen. A compositing window manager would otherwise hold the window
// back until it gave up waiting.
void leaveFrameSync(uint32_t window);

// Waits until the server has done every request sent so far, so that memory it reads from
// may be written again.
void sync();

} // namespace duskell::x11
