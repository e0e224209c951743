#include "core/PictureAdvice.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/snapshot/ScreenGrabberX11.h"
#include "platform/snapshot/X11EarlyCover.h"
#include "platform/snapshot/X11ScreenCopies.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"
#include "platform/x11/X11SharedImage.h"

#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <stdexcept>

namespace duskell {

namespace {

std::runtime_error refusal() {
    return failureWithPictureAdvice(QStringLiteral(
        "Duskell could not take a snapshot of the desktop: the display server refused it."));
}

std::runtime_error noRoomFailure() {
    return std::runtime_error(
        (QStringLiteral("Duskell could not take a snapshot of the desktop: the display server "
                        "has no memory left for it. Close some programs and try again, or ") +
         pictureInsteadAdvice())
            .toStdString());
}

// The part of the X screen that `screen` covers, in device pixels: Qt keeps a screen's
// position in device pixels and scales only its size by the device pixel ratio.
QRect deviceArea(const QScreen& screen) {
    return {screen.geometry().topLeft(), screenDeviceSize(screen)};
}

// The pixels of `pixmap` through the plain request: they come over the connection.
QImage readPlain(xcb_connection_t* connection, xcb_pixmap_t pixmap, QSize size) {
    x11::Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                          static_cast<uint16_t>(size.width()),
                                          static_cast<uint16_t>(size.height()), ~0u),
                            nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < size.width() * size.height() * 4)
        throw refusal();
    // The picture keeps the reply's own buffer: no copy.
    uchar* pixels = xcb_get_image_data(reply.get());
    QImage image(
        pixels, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* info) { x11::FreeXcbMemory()(info); }, reply.release());
    x11::makeOpaque(image);
    return image;
}

} // namespace

ScreenGrabberX11::ScreenGrabberX11(std::unique_ptr<x11::ScreenCopies> headStart)
    : headStart_(std::move(headStart)),
      handOver_(std::make_unique<x11::EarlyCoverHandOver>(headStart_)) {}

ScreenGrabberX11::~ScreenGrabberX11() {
    releasePixmaps();
}

void ScreenGrabberX11::noSnapshotNeeded() {
    releasePixmaps();
    headStart_.reset();
}

void ScreenGrabberX11::coveredBy(const QList<QWindow*>& windows) {
    handOver_->coveredBy(windows);
}

void ScreenGrabberX11::freeze(const QList<QScreen*>& screens) {
    releasePixmaps();
    grabbedByQt_.clear();
    xcb_connection_t* connection = x11::connection();
    const xcb_screen_t* root = x11::defaultRoot(connection);
    if (!root || !x11::storesRgb32(connection, *root)) {
        // Not X11 (the offscreen test platform), or pixels laid out some other way: Qt reads
        // and converts them.
        headStart_.reset();
        for (QScreen* screen : screens)
            grabbedByQt_.append(grabWithQt(*screen));
        return;
    }
    // A screen's size times a fractional ratio may round one pixel past the X screen's edge.
    const QRect rootArea(0, 0, root->width_in_pixels, root->height_in_pixels);
    QList<QRect> areas;
    for (QScreen* screen : screens) {
        areas.append(deviceArea(*screen).intersected(rootArea));
        if (areas.last().isEmpty())
            throw refusal();
    }
    if (takeHeadStart(areas))
        return;
    // One copy of each screen on the server. Whether the server had room for them is asked
    // only once the windows are up: meanwhile the server copies while we go on. The server
    // copies in request order, so our windows, mapped after this, are not in it whenever the
    // copy really happens.
    const std::vector<x11::RootCopy> copies = x11::copyFromRoot(connection, *root, areas);
    for (std::size_t i = 0; i < copies.size(); ++i)
        frozen_.push_back(
            {copies[i].pixmap, areas[static_cast<qsizetype>(i)].size(), copies[i].made});
}

bool ScreenGrabberX11::takeHeadStart(const QList<QRect>& areas) {
    if (!headStart_)
        return false;
    const std::vector<uint32_t> pixmaps = headStart_->take(areas);
    if (pixmaps.empty()) {
        headStart_.reset(); // old, or other screens: no use any more
        return false;
    }
    for (std::size_t i = 0; i < pixmaps.size(); ++i)
        frozen_.push_back({pixmaps[i], areas[static_cast<qsizetype>(i)].size(), 0});
    frozenFromHeadStart_ = true;
    return true;
}

void ScreenGrabberX11::showUnder(qsizetype index, QWindow& window) {
    xcb_connection_t* connection = x11::connection();
    if (!connection || index < 0 || index >= static_cast<qsizetype>(frozen_.size()))
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The server paints a window's background picture itself the moment the window maps.
    // A window of another depth than the screen's cannot take it and maps as it would have;
    // the answer is read with the pixels, so that nothing waits for it before the map.
    const uint32_t pixmap = frozen_[static_cast<std::size_t>(index)].pixmap;
    backgrounds_.push_back(
        xcb_change_window_attributes_checked(connection, id, XCB_CW_BACK_PIXMAP, &pixmap).sequence);
}

QList<QImage> ScreenGrabberX11::takeImages() {
    if (frozen_.empty())
        return std::exchange(grabbedByQt_, {});
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        throw refusal();
    for (const unsigned background : std::exchange(backgrounds_, {}))
        x11::discard(xcb_request_check(connection, xcb_void_cookie_t{background}));
    bool refused = false;
    for (Frozen& frozen : frozen_) {
        if (frozen.made == 0)
            continue; // a head start's copy: known to be made
        if (x11::Reply<xcb_generic_error_t>(
                xcb_request_check(connection, xcb_void_cookie_t{frozen.made}))) {
            frozen.pixmap = 0; // never made: nothing to free
            refused = true;
        }
    }
    if (refused) {
        releasePixmaps();
        throw noRoomFailure();
    }
    QList<QImage> images;
    for (const Frozen& frozen : frozen_) {
        // Straight into memory the windows can later put on the screen from.
        QImage image = x11::newSharedImage(frozen.size);
        if (image.isNull() || !x11::read(frozen.pixmap, QPoint(0, 0), image))
            image = readPlain(connection, frozen.pixmap, frozen.size);
        images.append(std::move(image));
    }
    // A window showing a copy keeps it alive on the server until it lets go of it.
    releasePixmaps();
    return images;
}

void ScreenGrabberX11::releasePixmaps() {
    xcb_connection_t* connection = x11::connection();
    for (const unsigned background : std::exchange(backgrounds_, {}))
        if (connection)
            x11::discard(xcb_request_check(connection, xcb_void_cookie_t{background}));
    if (frozenFromHeadStart_) {
        headStart_.reset(); // its connection made the copies; closing it frees them
        frozen_.clear();
        frozenFromHeadStart_ = false;
    }
    for (const Frozen& frozen : frozen_)
        if (connection && frozen.pixmap)
            xcb_free_pixmap(connection, frozen.pixmap);
    if (connection && !frozen_.empty())
        xcb_flush(connection);
    frozen_.clear();
}

QImage ScreenGrabberX11::grabWithQt(QScreen& screen) {
    // Window id 0 is the root window: the desktop as it is on screen now, in device pixels.
    const QPixmap shot = screen.grabWindow(0);
    if (shot.isNull())
        throw refusal();
    QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace duskell
