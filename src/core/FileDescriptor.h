#pragma once
// A file descriptor of our own, closed when it goes out of scope unless released.
#include <unistd.h>
#include <utility>

namespace duskell {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Takes `fd` in place of the one held, which is closed.
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over (to close() it and see whether that worked).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace duskell
