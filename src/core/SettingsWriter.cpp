/*
 * Applies changed messages and picture paths to the text of a settings file and puts the result in
 * place of the old file. editSettingsText works on bytes alone and parses its own result with the
 * reader's settingsFromBytes before handing it out; settingsSaveTarget says which file to read and
 * which to write. SettingsDocument remembers the bytes it last saw and compares them with the disk
 * on each save to notice another program's changes. Its state moves on only after the file is in
 * place, so a declined or failed save can be repeated.
 */
#include "SettingsWriter.h"

#include "FileDescriptor.h"
#include "RegularFile.h"
#include "Settings.h"
#include "SettingsEncoding.h"

#include <QList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace duskell {
namespace {

// One line of the text as written: its bytes and the line end after them ("" for the last line
// when it has none).
struct Line {
    Text content;
    Text end;
};

// The same splitting as the reader's, keeping each line end.
QList<Line> splitKeepingEnds(const Text& text) {
    // Joining every content and end in order gives the text back exactly, which lets untouched
    // lines survive byte for byte. "A\r\nB" becomes {"A", CR LF} and {"B", ""}. A NUL does not
    // stop this loop: the caller cuts the text there beforehand.
    QList<Line> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        const qsizetype endLength =
            (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        lines.append({text.mid(start, i - start), text.mid(i, endLength)});
        i += endLength;
        start = i;
    }
    if (start < text.size())
        lines.append({text.mid(start), Text()});
    return lines;
}

// The first '=' must stand right after the name: for the key MESS1 it has to be at index 5, so
// "mess1=x" matches and "MESS1 =x" does not. A line without '=' gives -1 and cannot match.
bool hasName(const Text& line, const Text& key) {
    if (line.indexOf('=') != key.size())
        return false;
    return line.left(key.size()).toLower() == key.toLower(); // ASCII folding, as the reader
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A line break would cut the value in two and a NUL would end the whole text for the reader.
// Testing the UTF-8 bytes suffices, since none of these values occurs inside a multi-byte
// character.
bool holdsLineBreakOrNul(QByteArrayView bytes) {
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

std::string quoted(const Text& path) {
    return '"' + path.toStdString() + '"';
}

// "/x/y" gives "/x", "/y" gives "/", and a bare name gives ".".
Text folderOf(const Text& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? Text(".") : path.left(slash == 0 ? 1 : slash);
}

// The mask can be read only by setting it, hence the second call that puts it back. A mask of 022
// gives 0644.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

EditedSettings editSettingsText(const std::optional<Text>& original, const SettingsChanges& changes,
                                bool mayConvertToUtf8) {
    // Checks the values, collects those that really differ, then writes them in the file's present
    // encoding. Only when that fails, and the caller allows it, is the whole file rewritten as
    // UTF-8.
    EditedSettings result;
    // All slots are checked before any work, so one bad value refuses the whole set; the first bad
    // slot is the one reported.
    for (int k = 0; k < 4; ++k) {
        const bool badMessage =
            changes.messages[k] && holdsLineBreakOrNul(changes.messages[k]->toUtf8());
        const bool badPicture = changes.pictures[k] && holdsLineBreakOrNul(*changes.pictures[k]);
        if (badMessage || badPicture) {
            result.outcome = EditedSettings::Outcome::InvalidValue;
            result.invalidSlot = k;
            return result;
        }
    }

    const Text all = original.value_or(Text());
    const Settings before = settingsFromBytes(all);
    // The mark is set aside so that the first line starts with its name, as the reader sees it,
    // and is put back when the text is joined.
    const Text mark = all.startsWith(Utf8ByteOrderMark) ? Text(Utf8ByteOrderMark) : Text();
    const Text body = all.mid(mark.size());
    const qsizetype nul = body.indexOf('\0');
    const Text read = nul < 0 ? body : body.left(nul);
    const Text unread = nul < 0 ? Text() : body.mid(nul); // never read: kept as it is
    // A new file, and one that is plain ASCII (the first-run stub), read the same either way:
    // they take UTF-8, as everything else on the desktop.
    bool utf8 = !original || isAscii(read) || settingsEncoding(all) == SettingsEncoding::Utf8;

    // The keys to write and what each must read back as.
    struct Edit {
        Text key;
        // Set for a message, which stays Unicode until compose knows the encoding; empty for a
        // picture, whose bytes are written as given in either encoding.
        std::optional<QString> message;
        Text picture;
    };
    QList<Edit> edits;
    std::array<QString, 4> wantedMessages;
    std::array<Text, 4> wantedPictures = before.pictures;
    for (int k = 0; k < 4; ++k) {
        wantedMessages[k] = before.messages[k].text();
        if (const auto& message = changes.messages[k]) {
            // An empty message stands for the slot's default, so that is what must read back,
            // though the line itself is written with nothing after '='. Clearing a message that
            // already shows the default is therefore no edit.
            const QString wanted = message->isEmpty() ? defaultMessages()[k].text() : *message;
            if (wanted != before.messages[k].text()) {
                edits.append({"MESS" + Text::number(k), *message, {}});
                wantedMessages[k] = wanted;
            }
        }
    }
    // New lines in the order the file is documented in: the messages, then the pictures.
    for (int k = 0; k < 4; ++k) {
        if (const auto& picture = changes.pictures[k]; picture && *picture != before.pictures[k]) {
            edits.append({"IMG" + Text::number(k), std::nullopt, *picture});
            wantedPictures[k] = *picture;
        }
    }
    // Nothing differs, so the bytes go back untouched, with no re-encoding. For a missing original
    // they are empty.
    if (edits.isEmpty()) {
        result.bytes = all;
        return result;
    }

    // Gives nothing when CP932 cannot hold a message or when the result would not read back as
    // wanted. It splits `read` afresh on each call, so a failed first attempt leaves no trace in
    // the second.
    auto compose = [&](bool inUtf8) -> std::optional<Text> {
        QList<Line> lines = splitKeepingEnds(read);
        if (inUtf8 && !utf8) // the whole file turns from Shift-JIS into UTF-8
            for (Line& line : lines)
                line.content = decodeCp932(line.content).toUtf8();
        // New lines follow the file's first line end; an empty file, or a single line without an
        // end, gets LF.
        const Text lineEnd =
            lines.isEmpty() || lines.first().end.isEmpty() ? Text("\n") : lines.first().end;
        for (const Edit& edit : edits) {
            Text value = edit.picture;
            if (edit.message) {
                if (inUtf8) {
                    value = edit.message->toUtf8();
                } else if (const auto cp932 = encodeCp932Exactly(*edit.message)) {
                    value = *cp932;
                } else {
                    return std::nullopt;
                }
            }
            bool replaced = false;
            // Only the first match changes, because the reader takes the first one; later
            // duplicates stay as they are.
            for (Line& line : lines) {
                if (hasName(line.content, edit.key)) {
                    // Keeps the name as the user spelled it: "mess0=old" becomes "mess0=new".
                    line.content = line.content.left(edit.key.size() + 1) + value;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                // Without this the new line would run on from the last one, and "IMG0=a" would
                // swallow "IMG1=b" into its value.
                if (!lines.isEmpty() && lines.last().end.isEmpty())
                    lines.last().end = lineEnd;
                lines.append({edit.key + '=' + value, lineEnd});
            }
        }
        Text text = mark;
        for (const Line& line : lines)
            text += line.content + line.end;
        text += unread;
        // The file must read back as asked, every other key as before: a Shift-JIS text can
        // happen to be valid UTF-8 and would then be read as such.
        const Settings after = settingsFromBytes(text);
        // Messages are compared as text, since their bytes may change encoding, and pictures as
        // bytes. Example: the Shift-JIS half-width pair 0xC2 0xA1, alone in an otherwise ASCII
        // file without a mark, is also one valid UTF-8 character. It would read back as a
        // different text, so this attempt is given up.
        for (int k = 0; k < 4; ++k)
            if (after.messages[k].text() != wantedMessages[k] ||
                after.pictures[k] != wantedPictures[k])
                return std::nullopt;
        return text;
    };

    if (std::optional<Text> kept = compose(utf8)) {
        result.bytes = *kept;
        return result;
    }
    // There is no second encoding to fall back on. In a file without the mark, one path that is
    // not UTF-8 makes the reader take everything as Shift-JIS, and messages beyond ASCII would
    // come out wrong.
    if (utf8)
        throw std::runtime_error(
            "The settings cannot be written so that Duskell reads them back as they are: a "
            "picture path in the file is not UTF-8. Change that path, then save again.");
    // The caller can ask the user and call again with permission; until then no bytes are offered.
    if (!mayConvertToUtf8) {
        result.outcome = EditedSettings::Outcome::NeedsUtf8;
        return result;
    }
    // Conversion touches the picture lines too. A path that was not edited and whose bytes change
    // by it fails the read-back check, because it would name another file.
    std::optional<Text> converted = compose(true);
    if (!converted)
        throw std::runtime_error(
            "The settings file cannot be turned into UTF-8 so that Duskell reads it back as it "
            "is. Nothing was saved.");
    result.bytes = *converted;
    result.convertedToUtf8 = true;
    return result;
}

SettingsSaveTarget settingsSaveTarget(const SettingsLocation& location, const Text& userPath,
                                      const std::function<bool(const Text& folder)>& isWritable) {
    // A refusal leaves `path` empty, and the SettingsDocument constructor relies on that to tell
    // the two apart.
    SettingsSaveTarget target;
    const QString noHome = QStringLiteral(
        "There is no home folder, so there is nowhere to save your settings. Set HOME or "
        "XDG_CONFIG_HOME, then open the settings again.");
    switch (location.source) {
    case SettingsSource::System:
        if (userPath.isEmpty()) {
            target.refusal = noHome;
            return target;
        }
        target.path = userPath;
        // The one case where reading and writing use different files: the system-wide text is the
        // starting point for the user's own copy.
        target.readFrom = location.path;
        target.notice =
            QStringLiteral("The settings come from the system-wide file %1, which "
                           "Duskell never changes. They are saved with your changes "
                           "to your own file %2, which is read from now on.")
                .arg(QString::fromLocal8Bit(location.path), QString::fromLocal8Bit(userPath));
        return target;
    case SettingsSource::BesideExecutable:
        // The folder must be writable because the new file is made there and renamed. The file is
        // tested as well, since a rename would replace even one that is write-protected.
        if (!isWritable(folderOf(location.path)) || !isWritable(location.path)) {
            target.refusal =
                QStringLiteral("The settings file %1 beside the program cannot be changed: you "
                               "may not write to it or to its folder. Duskell reads that file "
                               "before your own, so saving elsewhere would change nothing. "
                               "Edit it as a user who may, or remove it to use your own file.")
                    .arg(QString::fromLocal8Bit(location.path));
            return target;
        }
        break;
    case SettingsSource::User:
    case SettingsSource::NotYetWritten:
        // Without a home folder locateSettings gives an empty path.
        if (location.path.isEmpty()) {
            target.refusal = noHome;
            return target;
        }
        break;
    }
    target.path = location.path;
    target.readFrom = location.path;
    return target;
}

// Empty only when nothing is there. Every other failure throws, so a file that exists but cannot
// be read is not mistaken for a missing one and overwritten. stat follows links, so a link to
// nothing counts as missing here and is refused later by replaceSettingsFile.
std::optional<Text> readSettingsForSave(const Text& path) {
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error("Cannot look at the settings file " + quoted(path) + ": " +
                                 std::strerror(errno) + ". Nothing was saved.");
    }
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("The settings file " + quoted(path) +
                                 " is not a regular file, so Duskell leaves it as it is. Remove "
                                 "it to have your settings saved there.");
    std::optional<Text> bytes = readRegularFile(path.constData(), MaxSettingsFileBytes);
    if (!bytes)
        throw std::runtime_error("The settings file " + quoted(path) +
                                 " cannot be read (Duskell reads at most " +
                                 std::to_string(MaxSettingsFileBytes / (1024 * 1024)) +
                                 " MiB), so it is left as it is. Make it readable, then save "
                                 "again.");
    return bytes;
}

void replaceSettingsFile(const Text& path, const Text& bytes) {
    // The new text is completed in a temporary file and then renamed over the target, so a reader
    // finds either the old content or the new, never a part of it.
    Text target = path;
    struct stat link {};
    if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link stays: the file it names is replaced (a settings folder kept elsewhere).
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved))
            throw std::runtime_error("The settings file " + quoted(path) +
                                     " is a link to nothing that can be found: " +
                                     std::strerror(errno) + ". Fix or remove the link.");
        // Renaming onto the link's own path would replace the link, so all that follows works on
        // the resolved path.
        target = Text(resolved);
    }
    createSettingsFolder(target);

    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    // mkostemp creates its file for the owner alone, so the old permissions, or those a newly
    // created file would get, have to be set by hand.
    const mode_t mode = exists ? (old.st_mode & 07777) : newFileMode();

    const Text folder = folderOf(target);
    // In the target's own folder, because rename cannot cross file systems.
    Text temporary = folder + "/.Duskell.ini.XXXXXX";
    // Fills in the six X in place, so `temporary` holds the real name from here on.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        throw std::runtime_error("Cannot save the settings in the folder " + quoted(folder) + ": " +
                                 std::strerror(errno) +
                                 ". Nothing was changed. Make the folder writable, then save "
                                 "again.");
    // The chain stops at the first failure, so errno belongs to that step. The fsync comes before
    // the rename so that a crash cannot leave the final name on data that did not reach the disk.
    bool done =
        ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    // Saved now because close may overwrite errno.
    int error = errno;
    // close() can report a failed delayed write (network file systems, full disks).
    if (::close(file.release()) != 0 && done) {
        done = false;
        error = errno;
    }
    // The old file is first touched here, after every byte has been written and closed without an
    // error.
    if (done && ::rename(temporary.constData(), target.constData()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.constData());
        throw std::runtime_error("Cannot save the settings file " + quoted(target) + ": " +
                                 std::strerror(error) +
                                 ". The file was left as it was. Free some space or fix the "
                                 "folder, then save again.");
    }
    // The rename itself reaches the disk with its folder.
    FileDescriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is not checked: the new file is already in place, and reporting a failed save
    // would be wrong.
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

} // namespace duskell

namespace duskell {

// Reads `target_`, not the parameter, which has been moved from.
SettingsDocument::SettingsDocument(SettingsSaveTarget target) : target_(std::move(target)) {
    if (target_.path.isEmpty())
        throw std::runtime_error(target_.refusal.toStdString());
    // `base_` is the text that edits start from, while `targetBytes_` is what the file to be
    // written held. They can differ only when the settings come from a system-wide file.
    base_ = readSettingsForSave(target_.readFrom);
    // One read serves both when the paths are equal; a second could catch a change in between and
    // make them disagree.
    targetBytes_ = target_.readFrom == target_.path ? base_ : readSettingsForSave(target_.path);
    settings_ = settingsFromBytes(base_.value_or(Text()));
}

// The bytes the changes would give on the remembered text, without looking at the disk or asking
// anything. Conversion to UTF-8 is allowed, so NeedsUtf8 cannot come back here.
Text SettingsDocument::withChanges(const SettingsChanges& changes) const {
    EditedSettings edited = editSettingsText(base_, changes, true);
    if (edited.outcome == EditedSettings::Outcome::InvalidValue)
        throw std::runtime_error("A message or a picture path holds a line break, which a "
                                 "settings line cannot hold. Remove it, then try again.");
    return edited.bytes;
}

SettingsDocument::SaveResult SettingsDocument::save(const SettingsChanges& changes,
                                                    const Questions& questions) {
    // A copy, so that declining either question leaves the document as it was.
    std::optional<Text> base = base_;
    const std::optional<Text> now = readSettingsForSave(target_.path);
    // The comparison covers a file that appeared or vanished as well as one that was edited. After
    // a yes the edits go onto the present content. If the user's own file has vanished while the
    // source is system-wide, the remembered text stays the base, so its settings are not lost.
    if (now != targetBytes_) {
        if (!questions.overwriteChangedFile())
            return SaveResult::Declined;
        // Lines the person did not change keep what another program wrote meanwhile.
        if (now || target_.readFrom == target_.path)
            base = now;
    }
    // The first try may not convert, so the user is asked only when the present encoding really
    // cannot hold the changes.
    EditedSettings edited = editSettingsText(base, changes, false);
    if (edited.outcome == EditedSettings::Outcome::NeedsUtf8) {
        if (!questions.convertToUtf8())
            return SaveResult::Declined;
        edited = editSettingsText(base, changes, true);
    }
    if (edited.outcome == EditedSettings::Outcome::InvalidValue)
        throw std::runtime_error("A message or a picture path holds a line break, which a "
                                 "settings line cannot hold. Remove it, then save again.");
    // The disk already holds exactly this text, so the file is not replaced and only the
    // remembered state is brought up to date.
    if (now && edited.bytes == *now) {
        targetBytes_ = now;
        base_ = now;
        settings_ = settingsFromBytes(*now);
        return SaveResult::Saved;
    }
    // Throws on failure, before any member has changed.
    replaceSettingsFile(target_.path, edited.bytes);
    // The window stays open: the next save starts from what is on disk now.
    targetBytes_ = edited.bytes;
    base_ = edited.bytes;
    // After a first save that began from a system-wide file, the user's own file is the source as
    // well.
    target_.readFrom = target_.path;
    settings_ = settingsFromBytes(edited.bytes);
    return SaveResult::Saved;
}

} // namespace duskell
