#include "platform/x11/X11SharedImage.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Reply.h"

#include <QHash>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shm.h>

namespace duskell::x11 {

namespace {

// One shared memory segment, as both sides know it.
struct Segment {
    xcb_connection_t* connection; // the connection the server attached it through
    xcb_shm_seg_t id;             // the server's name for it
    void* memory;                 // where it is in our address space
};

// The segments of the pictures alive now, by the address of their pixels.
QHash<const void*, Segment*>& segments() {
    static QHash<const void*, Segment*> all;
    return all;
}

void releaseSegment(void* info) {
    auto* segment = static_cast<Segment*>(info);
    segments().remove(segment->memory);
    // Once the application has closed its connection the server has let go of it already.
    if (connection() == segment->connection) {
        xcb_shm_detach(segment->connection, segment->id);
        xcb_flush(segment->connection);
    }
    shmdt(segment->memory);
    delete segment;
}

// A new segment of `bytes`, attached to the server; null when either side cannot have it.
Segment* newSegment(xcb_connection_t* connection, size_t bytes) {
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0)
        return nullptr;
    void* memory = shmat(shmId, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    const Reply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, id, shmId, false)));
    // Marked for removal now: the segment goes once both sides have let go of it, whatever
    // happens to this process.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        shmdt(memory);
        return nullptr;
    }
    return new Segment{connection, id, memory};
}

// The graphics context for drawing on our windows: plain copies, black fill, no events.
xcb_gcontext_t graphicsContext(xcb_connection_t* connection) {
    static xcb_connection_t* madeFor = nullptr;
    static xcb_gcontext_t context = 0;
    if (madeFor != connection) {
        const xcb_screen_t* root = defaultRoot(connection);
        context = xcb_generate_id(connection);
        const uint32_t values[] = {root ? root->black_pixel : 0u, 0u};
        xcb_create_gc(connection, context, root ? root->root : 0,
                      XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        madeFor = connection;
    }
    return context;
}

} // namespace

bool sharedImagesOffered() {
    xcb_connection_t* c = connection();
    const xcb_screen_t* root = defaultRoot(c);
    if (!root || !storesRgb32(c, *root))
        return false;
    // Qt asked for the extension when it connected: known here without a round trip.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present)
        return false;
    // A display on another machine may offer the extension but cannot reach our memory.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

QImage newSharedImage(QSize size) {
    xcb_connection_t* c = connection();
    if (!c || size.isEmpty() || !sharedImagesOffered())
        return {};
    Segment* segment =
        newSegment(c, static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4);
    if (!segment)
        return {};
    segments().insert(segment->memory, segment);
    return QImage(static_cast<uchar*>(segment->memory), size.width(), size.height(),
                  size.width() * 4, QImage::Format_RGB32, releaseSegment, segment);
}

bool isShared(const QImage& image) {
    return !image.isNull() && segments().contains(image.constBits()) &&
           image.bytesPerLine() == image.width() * 4;
}

bool read(uint32_t drawable, QPoint from, QImage& image) {
    xcb_connection_t* c = connection();
    if (!c || !isShared(image))
        return false;
    const Segment* segment = segments().value(image.constBits());
    const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, static_cast<int16_t>(from.x()),
                          static_cast<int16_t>(from.y()), static_cast<uint16_t>(image.width()),
                          static_cast<uint16_t>(image.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment->id, 0),
        nullptr));
    if (!reply)
        return false;
    makeOpaque(image);
    return true;
}

void put(uint32_t window, const QImage& image, const QRect& area, QPoint to) {
    xcb_connection_t* c = connection();
    const QRect part = area.intersected(image.rect());
    if (!c || part.isEmpty() || !isShared(image))
        return;
    const xcb_screen_t* root = defaultRoot(c);
    const Segment* segment = segments().value(image.constBits());
    xcb_shm_put_image(c, window, graphicsContext(c), static_cast<uint16_t>(image.width()),
                      static_cast<uint16_t>(image.height()), static_cast<uint16_t>(part.x()),
                      static_cast<uint16_t>(part.y()), static_cast<uint16_t>(part.width()),
                      static_cast<uint16_t>(part.height()),
                      static_cast<int16_t>(to.x() + part.x() - area.x()),
                      static_cast<int16_t>(to.y() + part.y() - area.y()), root->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id, 0);
}

void fillBlack(uint32_t window, const QRect& area) {
    xcb_connection_t* c = connection();
    if (!c || area.isEmpty())
        return;
    const xcb_rectangle_t rectangle{static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                                    static_cast<uint16_t>(area.width()),
                                    static_cast<uint16_t>(area.height())};
    xcb_poly_fill_rectangle(c, window, graphicsContext(c), 1, &rectangle);
}

bool matchesScreen(uint32_t window) {
    // Asked again for the same window: the answer is kept, so that a question asked before
    // the snapshot costs no wait after it.
    static QHash<uint32_t, bool> answers;
    xcb_connection_t* c = connection();
    const xcb_screen_t* root = defaultRoot(c);
    if (!root)
        return false;
    if (const auto known = answers.constFind(window); known != answers.constEnd())
        return *known;
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const bool matches = geometry && geometry->depth == root->root_depth;
    answers.insert(window, matches);
    return matches;
}

void dropBackground(uint32_t window) {
    if (xcb_connection_t* c = connection()) {
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &none);
        xcb_flush(c);
    }
}

void leaveFrameSync(uint32_t window) {
    static xcb_connection_t* internedFor = nullptr;
    static xcb_atom_t counter = XCB_ATOM_NONE;
    xcb_connection_t* c = connection();
    if (!c)
        return;
    if (internedFor != c) {
        const char name[] = "_NET_WM_SYNC_REQUEST_COUNTER";
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
        counter = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        internedFor = c;
    }
    // Window managers wait only for a window that names its counter.
    if (counter != XCB_ATOM_NONE)
        xcb_delete_property(c, window, counter);
}

void sync() {
    if (xcb_connection_t* c = connection())
        discard(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace duskell::x11
