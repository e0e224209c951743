/*
 * Reads a file whole through one descriptor: open it, check its type and size, then collect chunks
 * until the end. whyUnreadable goes through the same checks again on a fresh descriptor to put a
 * failure into words, so it describes the file as it is at that later moment. writeAll stands
 * apart and works on a descriptor that the caller has opened.
 */
#include "RegularFile.h"
#include "FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duskell {

std::optional<Text> readRegularFile(const char* nativePath, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    FileDescriptor file(::open(nativePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    // fstat asks about the open descriptor, not the path, so the file checked is the file read
    // even if the name is given to another one meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return std::nullopt;

    Text bytes;
    // The size is only a hint for the allocation; the loop ends when read returns 0, so a file
    // that has shrunk or grown is still read to its real end.
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // The file may have grown since fstat: the limit holds all the same.
        if (bytes.size() + got > maxBytes)
            return std::nullopt;
        bytes.append(chunk, got);
    }
}

std::string whyUnreadable(const char* nativePath, qint64 maxBytes) {
    FileDescriptor file(::open(nativePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return std::strerror(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return "it is a folder, not a regular file";
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file (a pipe, a device or a socket)";
    if (status.st_size > maxBytes)
        return "it is larger than " + std::to_string(maxBytes / 1024) + " KiB";
    // Some errors show only on reading, so one byte is tried. An empty file gives 0 here, which is
    // no error.
    char byte = 0;
    if (::read(file.get(), &byte, 1) < 0)
        return std::strerror(errno);
    return readRegularFile(nativePath, maxBytes) ? std::string() : "it changed while being read";
}

bool writeAll(int fd, const Text& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than offered: if 60 of 100 are written, the next round offers
        // the remaining 40. Empty input returns true without a call to write.
        data += written;
        left -= written;
    }
    return true;
}

} // namespace duskell
