#pragma once
// Writing the choices of the settings window into "Duskell.ini" without losing anything: every
// line that is not edited keeps its bytes (comments, unknown keys, order, line ends), the file
// keeps its encoding while the texts fit it, and the file is replaced atomically.
#include "Settings.h"
#include "SettingsLocation.h"
#include "Text.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace duskell {

// What the person changed, slot by slot; an empty optional leaves that key as the file has it.
// A message of "" means "the default" (the key is written with an empty value).
struct SettingsChanges {
    std::array<std::optional<QString>, 4> messages; // MESS0..MESS3, as Unicode
    std::array<std::optional<Text>, 4> pictures;    // IMG0..IMG3, the path's bytes
};

struct EditedSettings {
    enum class Outcome {
        Written,      // `bytes` holds the new file
        NeedsUtf8,    // a Shift-JIS file cannot hold a new text; ask before converting
        InvalidValue, // a text holds a line break or a NUL, which no settings line can hold
    };
    Outcome outcome = Outcome::Written;
    Text bytes;
    bool convertedToUtf8 = false; // the whole file was turned from Shift-JIS into UTF-8
    int invalidSlot = -1;         // InvalidValue: which slot
};

// `original` edited with `changes`. A key whose value the file already gives as asked stays as
// it is; otherwise the first line of that key (as the reader finds it) gets the new value after
// its first '=', its name and line end kept; a key with no line gets one at the end of the text
// that is read (before a NUL byte, if any), ended like the file's first line (LF in a file
// without one). A Shift-JIS file stays Shift-JIS while every new text has an exact Shift-JIS
// form; otherwise the answer is NeedsUtf8 unless `mayConvertToUtf8`, in which case every line is
// turned from Shift-JIS into UTF-8. A new or pure-ASCII file is written as UTF-8.
EditedSettings editSettingsText(const std::optional<Text>& original, const SettingsChanges& changes,
                                bool mayConvertToUtf8);

// Where a save goes, decided from where the settings were read.
struct SettingsSaveTarget {
    Text path;       // the file to write; empty when the save is refused
    Text readFrom;   // the file whose lines the new one keeps (may differ from `path`)
    QString notice;  // said to the person before the save (the file goes somewhere else)
    QString refusal; // why nothing can be saved, and what to do
};

// The system-wide file is never written: its lines go into the user's own file, which from then
// on is the one read. A file beside the executable is written only where its folder can be
// written (the file is replaced by a rename); otherwise nothing is saved, since that file would
// still be read first.
SettingsSaveTarget settingsSaveTarget(const SettingsLocation& location, const Text& userPath,
                                      const std::function<bool(const Text& folder)>& isWritable);

// The bytes of the settings file at `path` as a save sees them: none when there is no file.
// Throws std::runtime_error when something is there that is not a readable regular file of at
// most MaxSettingsFileBytes.
std::optional<Text> readSettingsForSave(const Text& path);

// Replaces the file at `path` with `bytes`: a temporary file in the same folder, flushed to the
// disk, given the old file's permissions (a new file: 0666 less the umask), then renamed over
// it. A symbolic link is followed: the file it points to is replaced and the link stays.
// Creates missing folders (0700). Throws std::runtime_error with a message for the person;
// nothing is left behind and the old file is untouched when it fails.
void replaceSettingsFile(const Text& path, const Text& bytes);

// The settings file as the settings window holds it: the bytes read when it opened, and the
// save of the person's changes into them.
class SettingsDocument {
public:
    // Reads the file the target keeps the lines of; throws std::runtime_error as
    // readSettingsForSave does.
    explicit SettingsDocument(SettingsSaveTarget target);

    const SettingsSaveTarget& target() const { return target_; }
    const Settings& settings() const { return settings_; } // as the program reads them now
    // The text the file would have with `changes` (for a trial run), converted to UTF-8 where
    // a text does not fit Shift-JIS.
    Text withChanges(const SettingsChanges& changes) const;

    struct Questions {
        std::function<bool()> overwriteChangedFile; // the file changed on disk since it was read
        std::function<bool()> convertToUtf8;        // a text does not fit the Shift-JIS file
    };
    enum class SaveResult {
        Saved,    // written (or nothing needed writing)
        Declined, // a question was answered No: nothing was written
    };
    // Writes the changes into the file as it is on disk now. Throws std::runtime_error with a
    // message for the person; nothing is written then.
    SaveResult save(const SettingsChanges& changes, const Questions& questions);

private:
    SettingsSaveTarget target_;
    std::optional<Text> base_;        // the lines kept (from target_.readFrom)
    std::optional<Text> targetBytes_; // what target_.path held when read
    Settings settings_;
};

} // namespace duskell
