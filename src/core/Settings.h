#pragma once
// The settings text "Duskell.ini": a message and a picture path per slot, read byte-exact.
#include "Farewell.h"
#include "Text.h"

#include <QList>
#include <array>

namespace duskell {

// Splits the settings text into lines: CR LF, lone LF and lone CR each end a line
// (LF CR is two line ends); a NUL byte ends the text; the last line needs no line end.
QList<Text> splitSettingsLines(const Text& bytes);

// The value of the first line whose name (everything before its first '=') equals `key`
// with ASCII case folding; empty when no line matches. Names and values keep their blanks.
Text settingsValue(const QList<Text>& lines, const Text& key);

struct Settings {
    std::array<Farewell, 4> messages; // MESS0..MESS3, defaults where empty
    std::array<Text, 4> pictures;     // IMG0..IMG3, the path's bytes as written
    bool firstRun = false;            // reading the file failed
    QString notice; // a word for standard error about how the file was read, or empty
};

// The default message of each slot (CP932 bytes).
const std::array<Farewell, 4>& defaultMessages();

// Settings from the file's bytes: defaults for empty messages, firstRun false. A UTF-8 file
// (settingsEncoding) has its messages decoded from UTF-8 and its byte-order mark left out of
// the first line; any other file is read as Shift-JIS bytes.
Settings settingsFromBytes(const Text& bytes);

// The largest settings file read; a larger one counts as unreadable.
constexpr qint64 MaxSettingsFileBytes = 1024 * 1024;

// Settings from the file at `path` (bytes, as the file system names it); one that cannot be
// read (missing, not a regular file, larger than MaxSettingsFileBytes) gives the defaults,
// empty pictures and firstRun true.
Settings loadSettingsFile(const Text& path);

// The stub written on first run (res/settings-stub.ini): six comment lines, each ended by
// CR LF.
const Text& settingsStub();

// Writes the stub to `path`. It creates the file and never replaces one that exists:
// a settings file that is there but could not be read is the user's, and stays as it is.
// Throws std::runtime_error with a message naming the file and the reason.
void writeSettingsStub(const Text& path);

} // namespace duskell
