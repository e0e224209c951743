#include "RunPlan.h"

#include "BuiltInTexts.h"
#include "CommandLine.h"
#include "PlatformStrings.h"

namespace duskell {
namespace {

struct ModeChoice {
    int slot;
    ExitAction action;
};

// 0 shut down, 1 restart, 2 log off, each with its own slot; anything else (no mode
// included) shuts down with the fourth slot.
ModeChoice modeChoice(int mode) {
    switch (mode) {
    case 0:
        return {0, ExitAction::ShutDown};
    case 1:
        return {1, ExitAction::Restart};
    case 2:
        return {2, ExitAction::LogOff};
    default:
        return {3, ExitAction::ShutDown};
    }
}

} // namespace

RunPlan planRun(const QList<Text>& positional, const Settings& settings, bool askRequested) {
    const int mode = modeArgument(positional);
    const ModeChoice choice = modeChoice(mode);
    RunPlan plan;
    plan.action = choice.action;
    plan.message = settings.messages[choice.slot];
    plan.settingsPicture = settings.pictures[choice.slot];
    // The second argument, when it says anything, wins over the settings.
    const Text fromCommandLine = positional.size() > 1 ? trimBlanks(positional[1]) : Text();
    plan.picturePath =
        fromCommandLine.isEmpty() ? trimBlanks(plan.settingsPicture) : fromCommandLine;
    plan.askFirstRun = settings.firstRun || askRequested;
    plan.firstRunQuestion =
        texts::firstRunQuestion(choice.action, askRequested ? texts::QuestionAsked::OnEveryStart
                                                            : texts::QuestionAsked::OnFirstStart);
    return plan;
}

} // namespace duskell
