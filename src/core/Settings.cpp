#include "Settings.h"

#include "BuiltInTexts.h"
#include "FileDescriptor.h"
#include "PlatformStrings.h"
#include "RegularFile.h"
#include "SettingsEncoding.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace duskell {
namespace {

bool asciiEqualsIgnoreCase(const char* a, const char* b, qsizetype length) {
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    for (qsizetype i = 0; i < length; ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::string quoted(const Text& path) {
    return '"' + path.toStdString() + '"';
}

[[noreturn]] void throwCannotCreate(const Text& path, int error) {
    std::string message = "Cannot create file " + quoted(path) + ": " + std::strerror(error) + ". ";
    if (error == EEXIST) {
        // Not a failure to create: the file is there and could not be read. Say why.
        std::string why = whyUnreadable(path.constData(), MaxSettingsFileBytes);
        message = "Cannot read the settings file " + quoted(path) + ": " +
                  (why.empty() ? std::string("it was unreadable when Duskell started") : why) +
                  ". Duskell leaves it as it is: make it a readable regular file of at most " +
                  std::to_string(MaxSettingsFileBytes / (1024 * 1024)) +
                  " MiB, or remove it to have a fresh one written.";
    } else {
        message += "Duskell writes this settings file on its first run: make its folder "
                   "writable, or create the file there yourself (an empty file will do).";
    }
    throw std::runtime_error(message);
}

} // namespace

QList<Text> splitSettingsLines(const Text& bytes) {
    QList<Text> lines;
    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype end = nul < 0 ? bytes.size() : nul;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.append(bytes.mid(start, i - start));
        // CR LF is one line end; LF CR is two.
        i += (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < end) {
        lines.append(bytes.mid(start, end - start));
    }
    return lines;
}

Text settingsValue(const QList<Text>& lines, const Text& key) {
    for (const Text& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals == key.size() &&
            asciiEqualsIgnoreCase(line.constData(), key.constData(), key.size())) {
            return line.mid(equals + 1);
        }
    }
    return {};
}

const std::array<Farewell, 4>& defaultMessages() {
    static const std::array<Farewell, 4> defaults = {
        texts::defaultMessage(0),
        texts::defaultMessage(1),
        texts::defaultMessage(2),
        texts::defaultMessage(3),
    };
    return defaults;
}

namespace {

// A value's UTF-8 as written. QString::fromUtf8 drops a leading byte-order mark, which would
// leave a message of a lone U+FEFF empty: only the file's own mark is not part of its text.
QString unicodeAsWritten(const Text& utf8) {
    QString text = QString::fromUtf8(utf8);
    if (utf8.startsWith(Utf8ByteOrderMark) && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    return text;
}

} // namespace

Settings settingsFromBytes(const Text& bytes) {
    const bool utf8 = settingsEncoding(bytes) == SettingsEncoding::Utf8;
    const bool marked = bytes.startsWith(Utf8ByteOrderMark);
    const QList<Text> lines = splitSettingsLines(marked ? bytes.mid(3) : bytes);
    Settings settings;
    if (marked) {
        const qsizetype nul = bytes.indexOf('\0');
        const QByteArrayView read = QByteArrayView(bytes).first(nul < 0 ? bytes.size() : nul);
        if (const qsizetype bad = firstInvalidUtf8(read); bad >= 0)
            settings.notice =
                QStringLiteral("the settings file begins with the UTF-8 byte-order mark but is "
                               "not UTF-8 (the byte at offset %1 starts no UTF-8 character); it is "
                               "read as UTF-8 all the same, and what is not UTF-8 shows as %2: "
                               "save the file as UTF-8, or without the mark to have it read as "
                               "Shift-JIS")
                    .arg(bad)
                    .arg(QChar(0xFFFD));
    }
    for (int k = 0; k < 4; ++k) {
        const Text message = settingsValue(lines, "MESS" + QByteArray::number(k));
        if (message.isEmpty())
            settings.messages[k] = defaultMessages()[k];
        else if (utf8) // converted once, here: from now on it is revealed like any message
            settings.messages[k] = Farewell::fromUnicode(unicodeAsWritten(message));
        else
            settings.messages[k] = message;
        settings.pictures[k] = settingsValue(lines, "IMG" + QByteArray::number(k));
    }
    settings.firstRun = false;
    return settings;
}

Settings loadSettingsFile(const Text& path) {
    // One bounded read: a FIFO, a device or a huge file is unreadable, never a hang.
    if (const std::optional<Text> bytes = readRegularFile(path.constData(), MaxSettingsFileBytes)) {
        return settingsFromBytes(*bytes);
    }
    Settings settings;
    settings.messages = defaultMessages();
    settings.firstRun = true;
    return settings;
}

void writeSettingsStub(const Text& path) {
    // O_EXCL: a file that is already there, even one we could not read, is never replaced.
    FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        throwCannotCreate(path, errno);
    }
    const bool written = writeAll(file.get(), settingsStub());
    int error = errno;
    // close() can report a failed delayed write too (network file systems, full disks).
    const bool closed = ::close(file.release()) == 0;
    if (written && closed) {
        return;
    }
    if (written) {
        error = errno;
    }
    // Leave no half-written stub behind: the next start should find no file and try again.
    ::unlink(path.constData());
    throw std::runtime_error("Cannot write file " + quoted(path) + ": " + std::strerror(error) +
                             ". The incomplete file was removed; free some space or fix the "
                             "directory, then start Duskell again.");
}

} // namespace duskell
