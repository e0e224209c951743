#pragma once
// The program's own texts. Japanese ones are CP932 bytes, kept byte for byte.
#include "ExitAction.h"
#include "Text.h"

namespace duskell::texts {

Text applicationTitle(); // "<<Duskell>> Ver. 0.02": taskbar entry and about box caption
Text windowCaption();    // "Duskell"
Text messageFontFace();  // the calligraphic face the message is drawn in

// Menu captions, in menu order. The window design (res/DuskellForm.ui) carries them; the
// window tests check the design against these bytes.
Text menuTitle();  // "<<< Duskell >>>"
Text menuResume(); // "再開"
Text menuStop();   // "中止"

Text pauseLabel(); // " Duskell :: 一時停止中 "

// The settings' default message of `slot` (0..3): "さらば友よ！", "また合おう！",
// "LOG OFF... ", "See you... ".
Text defaultMessage(int slot);

// The first-run question, naming the action the run ends with.
Text firstRunQuestion(ExitAction action);

// The about box text: the fixed first piece, then our closing credit
// (a tab, a credit line, a line feed, a contact line).
Text aboutText();

} // namespace duskell::texts
