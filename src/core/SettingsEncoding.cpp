#include "SettingsEncoding.h"

#include <algorithm>

namespace duskell {

bool isValidUtf8(QByteArrayView bytes) {
    return firstInvalidUtf8(bytes) < 0;
}

qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* p = begin;
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The sequence's length and the range its second byte must lie in (which rules out
        // overlong forms, surrogates and code points above U+10FFFF).
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return p - begin; // a continuation byte, or a lead byte no character starts with
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return p - begin;
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return p - begin;
        p += length;
    }
    return -1;
}

SettingsEncoding settingsEncoding(const Text& bytes) {
    if (bytes.startsWith(Utf8ByteOrderMark))
        return SettingsEncoding::Utf8;
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArrayView read = QByteArrayView(bytes).first(nul < 0 ? bytes.size() : nul);
    const bool beyondAscii = std::any_of(
        read.begin(), read.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return beyondAscii && isValidUtf8(read) ? SettingsEncoding::Utf8 : SettingsEncoding::ShiftJis;
}

} // namespace duskell
