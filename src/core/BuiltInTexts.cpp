#include "BuiltInTexts.h"

#include <stdexcept>
#include <string>

// Japanese texts are written as their CP932 bytes; the comment above each shows the text.

namespace duskell::texts {
namespace {

// The literal's bytes, without the terminating NUL.
template <qsizetype N> Text bytes(const char (&literal)[N]) {
    return Text(literal, N - 1);
}

} // namespace

Text applicationTitle() {
    return bytes("<<Duskell>> Ver. 0.02");
}

Text windowCaption() {
    return bytes("Duskell");
}

Text messageFontFace() {
    // ＤＦＧ唐風隷書体W5
    return bytes("\x82\x63\x82\x65\x82\x66\x93\x82\x95\x97\x97\xEA\x8F\x91\x91\xCCW5");
}

Text menuTitle() {
    return bytes("<<< Duskell >>>");
}

Text menuResume() {
    // 再開
    return bytes("\x8D\xC4\x8A\x4A");
}

Text menuStop() {
    // 中止
    return bytes("\x92\x86\x8E\x7E");
}

Text pauseLabel() {
    // " Duskell :: 一時停止中 "
    return bytes(" Duskell :: \x88\xEA\x8E\x9E\x92\xE2\x8E\x7E\x92\x86 ");
}

Text defaultMessage(int slot) {
    switch (slot) {
    case 0:
        // さらば友よ！
        return bytes("\x82\xB3\x82\xE7\x82\xCE\x97\x46\x82\xE6\x81\x49");
    case 1:
        // また合おう！
        return bytes("\x82\xDC\x82\xBD\x8D\x87\x82\xA8\x82\xA4\x81\x49");
    case 2:
        return bytes("LOG OFF... ");
    case 3:
        return bytes("See you... ");
    }
    throw std::out_of_range("defaultMessage: no slot " + std::to_string(slot));
}

Text firstRunQuestion(ExitAction action) {
    Text text;
    // << Duskell >> は、Windows の 終了/再起動/LOG-OFF を Control する Soft です。\n
    text += bytes("<< Duskell >> \x82\xCD\x81\x41Windows \x82\xCC \x8F\x49\x97\xB9/"
                  "\x8D\xC4\x8B\x4E\x93\xAE/LOG-OFF \x82\xF0 Control \x82\xB7\x82\xE9 "
                  "Soft \x82\xC5\x82\xB7\x81\x42\n");
    // 必ず付属のドキュメントを一読してから使用する事をお勧めします。\n\n
    text += bytes("\x95\x4B\x82\xB8\x95\x74\x91\xAE\x82\xCC\x83\x68\x83\x4C\x83\x85\x83\x81"
                  "\x83\x93\x83\x67\x82\xF0\x88\xEA\x93\xC7\x82\xB5\x82\xC4\x82\xA9\x82\xE7"
                  "\x8E\x67\x97\x70\x82\xB7\x82\xE9\x8E\x96\x82\xF0\x82\xA8\x8A\xA9\x82\xDF"
                  "\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\n");
    // このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。\n
    text += bytes("\x82\xB1\x82\xCC\x83\x5F\x83\x43\x83\x41\x83\x8D\x83\x4F\x82\xCD\x81\x41"
                  "\x8F\x89\x89\xF1\x8B\x4E\x93\xAE\x8E\x9E\x82\xCC\x82\xDD\x95\x5C\x8E\xA6"
                  "\x82\xB3\x82\xEA\x8E\x9F\x89\xF1\x82\xA9\x82\xE7\x82\xCD\x92\xBC\x90\xDA"
                  "\x8F\x88\x97\x9D\x82\xF0\x8D\x73\x82\xA2\x82\xDC\x82\xB7\x81\x42\n");
    // このまま続行すると、
    text += bytes("\x82\xB1\x82\xCC\x82\xDC\x82\xDC\x91\xB1\x8D\x73\x82\xB7\x82\xE9\x82\xC6"
                  "\x81\x41");
    switch (action) {
    case ExitAction::Restart:
        // Windows を再起動しまう。 (sic)
        text += bytes("Windows \x82\xF0\x8D\xC4\x8B\x4E\x93\xAE\x82\xB5\x82\xDC\x82\xA4\x81\x42");
        break;
    case ExitAction::LogOff:
        // User を LOG OFF します。
        text += bytes("User \x82\xF0 LOG OFF \x82\xB5\x82\xDC\x82\xB7\x81\x42");
        break;
    case ExitAction::ShutDown:
        // Windows を終了します。 (mode 0, and every mode without an action of its own)
        text += bytes("Windows \x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42");
        break;
    }
    // "  処理を続けますか？?": two blanks, then a full-width and an ASCII question mark
    text += bytes("  \x8F\x88\x97\x9D\x82\xF0\x91\xB1\x82\xAF\x82\xDC\x82\xB7\x82\xA9\x81\x48?");
    return text;
}

Text aboutText() {
    Text text;
    // WINDOWS を終了しちゃうソフトだよ～！\n\n (～ is U+FF5E FULLWIDTH TILDE)
    text += bytes("WINDOWS \x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xBF\x82\xE1\x82\xA4\x83\x5C"
                  "\x83\x74\x83\x67\x82\xBE\x82\xE6\x81\x60\x81\x49\n\n");
    text += bytes("\tDuskell, a farewell for the Linux desktop, by the Duskell project.\n"
                  "Questions and bug reports: see README.md in the Duskell sources.");
    return text;
}

} // namespace duskell::texts
