#include "BuiltInTexts.h"

#include <QCoreApplication>
#include <stdexcept>
#include <string>

// Japanese texts that are the same in every language are written as their CP932 bytes; the
// comment above each shows the text. The interface texts are English here and Japanese in
// translations/duskell_ja.ts.

namespace duskell::texts {
namespace {

// The literal's bytes, without the terminating NUL.
template <qsizetype N> Text bytes(const char (&literal)[N]) {
    return Text(literal, N - 1);
}

QString text(const char* source) {
    return QCoreApplication::translate("Duskell", source);
}

} // namespace

Text applicationTitle() {
    return bytes("<<Duskell>> Ver. 0.02");
}

Text messageFontFace() {
    // ＤＦＧ唐風隷書体W5
    return bytes("\x82\x63\x82\x65\x82\x66\x93\x82\x95\x97\x97\xEA\x8F\x91\x91\xCCW5");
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

QString pauseLabel() {
    return text(QT_TRANSLATE_NOOP("Duskell", " Duskell :: Paused "));
}

QString firstRunQuestion(ExitAction action, QuestionAsked asked) {
    // Five pieces, each translated on its own; the fourth ends in the action clause.
    QString question = text(QT_TRANSLATE_NOOP(
        "Duskell", "<< Duskell >> shuts down or restarts the computer, or logs you "
                   "off, after a short farewell.\n"));
    question += text(QT_TRANSLATE_NOOP("Duskell", "Please read its README before you use it.\n\n"));
    if (asked == QuestionAsked::OnEveryStart)
        question +=
            text(QT_TRANSLATE_NOOP("Duskell", "Started this way, it asks this every time.\n"));
    else
        question += text(QT_TRANSLATE_NOOP(
            "Duskell", "This question is asked on the first start only; later starts act at "
                       "once.\n"));
    question += text(QT_TRANSLATE_NOOP("Duskell", "If you go on, "));
    switch (action) {
    case ExitAction::Restart:
        question += text(QT_TRANSLATE_NOOP("Duskell", "the computer will restart."));
        break;
    case ExitAction::LogOff:
        question += text(QT_TRANSLATE_NOOP("Duskell", "you will be logged off."));
        break;
    case ExitAction::ShutDown: // mode 0, and every mode without an action of its own
        question += text(QT_TRANSLATE_NOOP("Duskell", "the computer will shut down."));
        break;
    }
    question += text(QT_TRANSLATE_NOOP("Duskell", " Go on?"));
    return question;
}

QString aboutText() {
    return text(QT_TRANSLATE_NOOP("Duskell",
                                  "A little program that shuts down your computer!\n\n")) +
           QStringLiteral("\tDuskell, a farewell for the Linux desktop, by the Duskell "
                          "project.\nQuestions and bug reports: see README.md in the Duskell "
                          "sources.");
}

} // namespace duskell::texts
