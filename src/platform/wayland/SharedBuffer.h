#pragma once
// A wl_buffer in memory shared with the compositor (an anonymous memfd: no file names it),
// XRGB8888, which a Format_RGB32 picture is in memory, and what it still lacks of the picture.
#include <QImage>
#include <QRegion>
#include <QSize>
#include <cstddef>
#include <memory>
#include <wayland-client.h>

namespace duskell::wayland {

struct SharedBuffer {
    wl_buffer* buffer = nullptr;
    uchar* pixels = nullptr;
    size_t bytes = 0;
    QSize size;
    bool busy = false; // attached, and not yet given back by the compositor
    QRegion stale;     // where it differs from what was last put

    ~SharedBuffer();
};

// A buffer of `size` (its pixels unset, all stale); null where no memory can be shared.
std::unique_ptr<SharedBuffer> sharedBuffer(wl_shm* shm, QSize size);

// Copies `area` of `picture` (Format_RGB32) into the buffer, black where the picture does not
// reach; `area` lies inside the buffer.
void copyInto(SharedBuffer& buffer, const QImage& picture, const QRect& area);

} // namespace duskell::wayland
