#pragma once
// Which encoding a settings file is written in: UTF-8, as editors on Linux write it, or the
// Shift-JIS the program always read.
#include "Text.h"

namespace duskell {

enum class SettingsEncoding {
    ShiftJis, // every file that is not clearly UTF-8, byte for byte as it always was
    Utf8,     // a byte-order mark, or valid UTF-8 with at least one byte of 0x80 or more
};

// The encoding of a settings file's bytes. Only the text up to a NUL byte counts: what follows
// is never read.
SettingsEncoding settingsEncoding(const Text& bytes);

// The UTF-8 byte-order mark, which is no part of the first line.
inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// Whether `bytes` is well-formed UTF-8: no stray or missing continuation byte, no overlong form,
// no surrogate, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

// Where the first byte sequence that is not well-formed UTF-8 starts in `bytes`, or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes);

} // namespace duskell
