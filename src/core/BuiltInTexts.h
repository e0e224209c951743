#pragma once
// The program's texts. The interface texts follow the user's language (InterfaceLanguage.h):
// English in the sources, Japanese in translations/duskell_ja.ts. The rest is the same in every
// language; its Japanese parts are CP932 bytes, kept byte for byte.
#include "ExitAction.h"
#include "Text.h"

#include <QString>

namespace duskell::texts {

Text applicationTitle(); // "<<Duskell>> Ver. 0.02": taskbar entry and about box caption
Text messageFontFace();  // the calligraphic face the message is drawn in

// The settings' default message of `slot` (0..3): "さらば友よ！", "また合おう！",
// "LOG OFF... ", "See you... ". Content, not interface: the same in every language.
Text defaultMessage(int slot);

// Interface texts, in the language chosen for them.

// The window's caption and its menu's captions are in its design (res/DuskellForm.ui).

QString pauseLabel(); // " Duskell :: Paused ", " Duskell :: 一時停止中 "

// When the question comes: on the first start only, or on every start (--ask, the launcher's
// plain entry), which its third sentence says.
enum class QuestionAsked { OnFirstStart, OnEveryStart };

// The first-run question, naming the action the run ends with.
QString firstRunQuestion(ExitAction action, QuestionAsked asked = QuestionAsked::OnFirstStart);

// The about box text: the first piece, then our closing credit (a tab, a credit line, a line
// feed, a contact line), which is English in every language.
QString aboutText();

} // namespace duskell::texts
