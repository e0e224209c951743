#include "ScreenGrabberBackends.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace duskell {

namespace {

const char* const RefusedMessage =
    "Duskell could not take a snapshot of the desktop: the display server refused it. Name a "
    "BMP picture instead: as the second argument, or as IMG0 to IMG3 in Duskell.ini.";

// The part of the X screen that `screen` covers, in device pixels: Qt keeps a screen's
// position in device pixels and scales only its size by the device pixel ratio.
QRect deviceArea(const QScreen& screen) {
    const QRect geometry = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    return {geometry.topLeft(),
            QSize(qRound(geometry.width() * ratio), qRound(geometry.height() * ratio))};
}

// Where the pixels of a ZPixmap image of the root window can be read as they are: 32 bits
// per pixel, red, green and blue in the bytes Format_RGB32 has them in (the top byte is
// undefined and set to opaque here).
bool rootIsRgb32(xcb_connection_t* connection, const xcb_screen_t& root) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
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

void makeOpaque(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixel[x] |= 0xFF000000;
    }
}

// The screen area through a shared memory segment: the server writes the pixels straight
// into memory the picture then keeps, so the picture is the only screen-sized copy made.
// Nothing when the server cannot use our memory (no MIT-SHM, or a display on another machine).
std::optional<QImage> grabShared(xcb_connection_t* connection, xcb_window_t root,
                                 const QRect& area) {
    const auto bytes = static_cast<size_t>(area.width()) * area.height() * 4;
    const int segmentId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segmentId < 0)
        return std::nullopt;
    void* memory = shmat(segmentId, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(segmentId, IPC_RMID, nullptr);
        return std::nullopt;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, segmentId, false));
    // Marked for removal now: the segment goes once both sides have let go of it, whatever
    // happens to this process.
    shmctl(segmentId, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(memory);
        return std::nullopt;
    }
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, root, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment, 0),
        nullptr);
    xcb_shm_detach(connection, segment);
    if (!reply) {
        shmdt(memory);
        throw std::runtime_error(RefusedMessage);
    }
    std::free(reply);
    return QImage(
        static_cast<uchar*>(memory), area.width(), area.height(), area.width() * 4,
        QImage::Format_RGB32, [](void* info) { shmdt(info); }, memory);
}

// The screen area through the plain request: the pixels come over the connection.
QImage grabPlain(xcb_connection_t* connection, xcb_window_t root, const QRect& area) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr);
    if (!reply)
        throw std::runtime_error(RefusedMessage);
    if (xcb_get_image_data_length(reply) < area.width() * area.height() * 4) {
        std::free(reply);
        throw std::runtime_error(RefusedMessage);
    }
    // The picture keeps the reply's own buffer: no copy.
    return QImage(
        xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
        QImage::Format_RGB32, [](void* info) { std::free(info); }, reply);
}

// The root window of the X screen this process shows its windows on.
const xcb_screen_t* defaultRoot(xcb_connection_t* connection) {
    char* host = nullptr;
    int display = 0, screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber))
        screenNumber = 0;
    std::free(host);
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data : nullptr;
}

} // namespace

QList<QImage> ScreenGrabberX11::grab(const QList<QScreen*>& screens) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const xcb_screen_t* root = connection ? defaultRoot(connection) : nullptr;
    QList<QImage> shots;
    if (!root || !rootIsRgb32(connection, *root)) {
        // Not X11 (the offscreen test platform), or pixels laid out some other way: Qt reads
        // and converts them.
        for (QScreen* screen : screens)
            shots.append(grabWithQt(*screen));
        return shots;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    bool shared = shm && shm->present;
    // A screen's size times a fractional ratio may round one pixel past the X screen's edge.
    const QRect rootArea(0, 0, root->width_in_pixels, root->height_in_pixels);
    for (QScreen* screen : screens) {
        const QRect area = deviceArea(*screen).intersected(rootArea);
        if (area.isEmpty())
            throw std::runtime_error(RefusedMessage);
        std::optional<QImage> shot;
        if (shared) {
            shot = grabShared(connection, root->root, area);
            shared = shot.has_value(); // refused once, it is refused for every screen
        }
        if (!shot)
            shot = grabPlain(connection, root->root, area);
        makeOpaque(*shot);
        shots.append(std::move(*shot));
    }
    return shots;
}

QImage ScreenGrabberX11::grabWithQt(QScreen& screen) {
    // Window id 0 is the root window: the desktop as it is on screen now, in device pixels.
    const QPixmap shot = screen.grabWindow(0);
    if (shot.isNull())
        throw std::runtime_error(RefusedMessage);
    QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace duskell
