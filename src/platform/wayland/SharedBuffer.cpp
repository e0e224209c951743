/*
 * Makes pixel buffers in memory that this process writes and the compositor reads, and fills them
 * row by row. sharedBuffer() sizes and maps an anonymous file and wraps it in a wl_buffer, whose
 * release event clears `busy`; copyInto() writes through the mapping. Neither sets `busy` or trims
 * `stale` after a copy: that is left to the caller.
 */
#include "platform/wayland/SharedBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace duskell::wayland {

namespace {

constexpr uint32_t Black = 0xff000000u;

void bufferReleased(void* data, wl_buffer*) {
    static_cast<SharedBuffer*>(data)->busy = false;
}

const wl_buffer_listener BufferListener{bufferReleased};

} // namespace

SharedBuffer::~SharedBuffer() {
    if (buffer)
        wl_buffer_destroy(buffer);
    if (pixels)
        munmap(pixels, bytes);
}

std::unique_ptr<SharedBuffer> sharedBuffer(wl_shm* shm, QSize size) {
    // Four bytes per pixel: 1920x1080 gives a stride of 7680 and 8294400 bytes. A size of 0 bytes
    // ends in null, as mmap() refuses it.
    const int stride = size.width() * 4;
    const size_t bytes = static_cast<size_t>(stride) * size.height();
    const int fd = memfd_create("duskell-frame", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A new memfd is empty, and touching a page beyond its end raises SIGBUS, so it gets its
    // length before it is mapped.
    void* pixels = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                       ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto shared = std::make_unique<SharedBuffer>();
    shared->pixels = static_cast<uchar*>(pixels);
    shared->bytes = bytes;
    shared->size = size;
    shared->stale = QRegion(QRect(QPoint(0, 0), size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    shared->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                               WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
    close(fd);
    // The listener keeps this raw address, so the object must stay where it is on the heap;
    // destroying the wl_buffer ends its events.
    wl_buffer_add_listener(shared->buffer, &BufferListener, shared.get());
    return shared;
}

void copyInto(SharedBuffer& buffer, const QImage& picture, const QRect& area) {
    const size_t stride = static_cast<size_t>(buffer.size.width()) * 4;
    // With a picture 100 wide and an area from x 90, 20 wide, columns 90 to 99 are copied and 100
    // to 109 turn black; the left fill is then empty.
    const QRect shown = area.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.pixels + y * stride);
        uint32_t* left = row + area.left();
        uint32_t* right = left + area.width();
        if (shown.isEmpty() || y < shown.top() || y > shown.bottom()) {
            std::fill(left, right, Black);
            continue;
        }
        uint32_t* from = row + shown.left();
        uint32_t* to = from + shown.width();
        std::fill(left, from, Black);
        std::memcpy(from, picture.constScanLine(y) + shown.left() * 4,
                    static_cast<size_t>(shown.width()) * 4);
        std::fill(to, right, Black);
    }
}

} // namespace duskell::wayland
