/*
 * Trims and parses byte strings without keeping state, and finds the program's folder by cutting
 * the file name off the /proc/self/exe link's target.
 */
#include "PlatformStrings.h"
#include "WholeNumber.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace duskell {

int strToIntDef(const Text& s, int fallback) {
    return readWholeNumber(std::string_view(s.constData(), static_cast<std::size_t>(s.size())),
                           fallback);
}

Text trimBlanks(const Text& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be trimmed
    // as blanks, eating non-ASCII text.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) {
        --end;
    }
    return s.mid(begin, end - begin);
}

Text executablePath() {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) {
            throw std::runtime_error(std::string("Cannot find the program's own directory: "
                                                 "reading /proc/self/exe failed: ") +
                                     std::strerror(errno) + ". Is /proc mounted?");
        }
        // readlink cuts a long target short without an error, so a length equal to the buffer's
        // may mean a truncated path; only a shorter one is surely whole.
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return QByteArray::fromStdString(target);
        }
        target.resize(target.size() * 2); // the path did not fit; try again with more room
    }
}

Text executableDirectory() {
    const Text path = executablePath();
    // The + 1 keeps the slash: "/opt/x/prog" gives "/opt/x/".
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace duskell
