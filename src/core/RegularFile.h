#pragma once
// Whole files: reading one without ever blocking on it (only regular files are read, and only
// up to a size limit, so a FIFO, a terminal or /dev/zero given as a file name costs nothing),
// and writing all of one's bytes.
#include "Text.h"

#include <optional>
#include <string>

namespace duskell {

// The bytes of the regular file at `nativePath` (bytes as the file system takes them), or
// nothing when it cannot be opened, is not a regular file, is larger than `maxBytes` or
// cannot be read. The file is opened without blocking, so nothing waits for a writer.
std::optional<Text> readRegularFile(const char* nativePath, qint64 maxBytes);

// Why readRegularFile gives nothing for the file at `nativePath`: "No such file or directory",
// "Permission denied", "it is a folder, not a regular file", "it is larger than 1 MiB", ...
// Empty when it can be read after all.
std::string whyUnreadable(const char* nativePath, qint64 maxBytes);

// Writes every byte of `bytes` to `fd`, going on after an interruption by a signal. False when
// the system refuses a write (errno says why).
bool writeAll(int fd, const Text& bytes);

} // namespace duskell
