#pragma once
// Texts are byte strings in code page 932 (Shift-JIS): lengths and the byte-by-byte
// message reveal count these bytes. They become Unicode only where they are drawn or shown.
#include <QByteArray>
#include <QString>
#include <optional>

namespace duskell {

using Text = QByteArray;

// Decodes CP932 bytes for drawing or showing. A lead byte at the very end, whose trail byte
// has not been revealed yet, is left out (never a replacement glyph). A byte sequence that is
// not CP932 in the middle of the text becomes U+FFFD and decoding goes on after it.
QString decodeCp932(const Text& bytes);

// Encodes Unicode into CP932; characters CP932 lacks become '?'. Used by tests and tools.
Text encodeCp932(const QString& text);

// The CP932 bytes of `text` when every character has a CP932 form that decodes back to that
// very character; none otherwise (é, Hangul, emoji, and look-alikes such as the wave dash 〜,
// which CP932 only writes as the full-width tilde ～).
std::optional<Text> encodeCp932Exactly(const QString& text);

} // namespace duskell
