#pragma once
// The note under the farewell message when the desktop does not end the session: what was
// held back, by whom or why, and what the person can do now. In the interface language.
#include "ExitAction.h"
#include "ExitRefusal.h"

#include <QStringList>

namespace duskell {

// The note's lines, top to bottom.
QStringList refusalNoteLines(ExitAction action, const ExitRefusal& refusal);

} // namespace duskell
