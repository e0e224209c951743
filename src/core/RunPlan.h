#pragma once
// The whole run worked out once, before anything is shown: from the positional arguments and
// the settings to the action, the message, the picture and the first-run question. The window
// only applies it.
#include "ExitAction.h"
#include "Farewell.h"
#include "Settings.h"
#include "Text.h"

#include <QList>

namespace duskell {

struct RunPlan {
    ExitAction action = ExitAction::ShutDown; // what the run ends with
    Farewell message;                         // the farewell message
    Text settingsPicture;                     // the settings' picture for the slot, as written
    Text picturePath;                         // the picture to show; empty: the frozen desktop
    // Ask before the first darkening step: no settings were read (a first run), or the user
    // asked to be asked (--ask). No session exit without Yes then.
    bool askFirstRun = false;
    QString firstRunQuestion; // the question asked then, naming the action
};

// Plans the run for the positional command-line arguments (mode, picture) and `settings`;
// `askRequested`: the question is asked even when settings were read.
RunPlan planRun(const QList<Text>& positional, const Settings& settings, bool askRequested);

} // namespace duskell
