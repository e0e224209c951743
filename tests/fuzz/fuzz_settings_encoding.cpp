// A settings file of any bytes: which encoding it is read in, and its messages converted and
// revealed as the fade shows them.
#include "core/Settings.h"
#include "core/SettingsEncoding.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duskell;
    const Text bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The validity check agrees with Qt's own strict UTF-8 decoder.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    check(isValidUtf8(bytes) == !decoder.hasError());

    // A file of plain ASCII, or one that is not UTF-8, is Shift-JIS: read byte for byte.
    const SettingsEncoding encoding = settingsEncoding(bytes);
    const qsizetype nul = bytes.indexOf('\0');
    const Text read = nul < 0 ? bytes : bytes.left(nul);
    if (!bytes.startsWith(Utf8ByteOrderMark) && !isValidUtf8(read))
        check(encoding == SettingsEncoding::ShiftJis);

    const Settings settings = settingsFromBytes(bytes);
    for (const Farewell& message : settings.messages) {
        check(message.ticks() > 0); // never empty: a default stands in
        if (encoding == SettingsEncoding::ShiftJis)
            check(message.isCp932());
        if (message.isCp932())
            check(message.ticks() == message.cp932().size());
        // The reveal only ever adds whole characters, and ends with the whole message.
        const QString whole = message.text();
        qsizetype shownBefore = 0;
        for (int t = 0; t <= message.ticks(); ++t) {
            const QString shown = message.shown(t);
            check(whole.startsWith(shown) && shown.size() >= shownBefore);
            shownBefore = shown.size();
        }
        check(message.shown(message.ticks()) == whole);
        // Text held in Unicode is text Shift-JIS could not hold unchanged.
        if (!message.isCp932())
            check(!encodeCp932Exactly(whole).has_value());
    }
    return 0;
}
