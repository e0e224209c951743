#pragma once
// Asks the desktop to end the session: log off, power off or reboot.
#include "core/ExitAction.h"
#include "core/ExitRefusal.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>

namespace duskell {

// The desktop's answer to a request.
struct ExitAnswer {
    bool accepted = false; // it took the request
    ExitRefusal refusal;   // when not: why, for the screen
    // Where we asked the windows to close ourselves and one of them stayed: who, as our line
    // names it ("Mousepad (\"*notes.txt - Mousepad\")"). The person is back at their work,
    // and the program ends rather than waiting on a black screen.
    QString refusedBy;

    static ExitAnswer acceptance() { return {true, {}, {}}; }
    static ExitAnswer refused(ExitRefusal why) { return {false, std::move(why), {}}; }
};

class SessionExit {
public:
    // Called once with the desktop's answer. On a refusal the implementation has also written
    // one line to standard error saying what was asked and why it failed.
    using Answer = std::function<void(const ExitAnswer& answer)>;
    // Takes the program's own windows off the screen, for good: where no session manager asks
    // the applications, we ask their windows ourselves, and our full-screen windows would hide
    // their questions ("Save changes?"). Called at most once, before the first window is asked.
    using ClearTheWay = std::function<void()>;
    // Told the windows' questions ("Save changes?") that are open, by name, whenever they
    // change while the windows are asked; empty once none is open.
    using QuestionsOpen = std::function<void(const QString& questions)>;

    virtual ~SessionExit() = default;
    // Starts the request for `action` and returns at once. `answered` runs later from the
    // event loop, or never: a session manager may take its time (its applications are asked
    // first), and one that ends the session first never answers at all. That is not a failure.
    virtual void request(ExitAction action, Answer answered, ClearTheWay clearTheWay,
                         QuestionsOpen questionsOpen = {}) = 0;
};

// The live session exit (finds the desktop's session manager at the moment of the request),
// or with `dryRun` one that only prints the request it would make (and the windows it would
// ask), on one line of standard output, and accepts.
std::unique_ptr<SessionExit> makeSessionExit(bool dryRun);

} // namespace duskell
