#pragma once
// Reading a whole file without ever blocking on it: only regular files are read, and only up
// to a size limit, so a FIFO, a terminal or /dev/zero given as a file name costs nothing.
#include "Text.h"

#include <optional>

namespace duskell {

// The bytes of the regular file at `nativePath` (bytes as the file system takes them), or
// nothing when it cannot be opened, is not a regular file, is larger than `maxBytes` or
// cannot be read. The file is opened without blocking, so nothing waits for a writer.
std::optional<Text> readRegularFile(const char* nativePath, qint64 maxBytes);

} // namespace duskell
