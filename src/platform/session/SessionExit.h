#pragma once
// Asks the desktop to end the session: log off, power off or reboot.
#include "core/ExitAction.h"
#include "core/ExitRefusal.h"

#include <functional>
#include <memory>
#include <utility>

namespace duskell {

// The desktop's answer to a request.
struct ExitAnswer {
    bool accepted = false; // it took the request
    ExitRefusal refusal;   // when not: why, for the screen

    static ExitAnswer acceptance() { return {true, {}}; }
    static ExitAnswer refused(ExitRefusal why) { return {false, std::move(why)}; }
};

class SessionExit {
public:
    // Called once with the desktop's answer. On a refusal the implementation has also written
    // one line to standard error saying what was asked and why it failed.
    using Answer = std::function<void(const ExitAnswer& answer)>;

    virtual ~SessionExit() = default;
    // Starts the request for `action` and returns at once. `answered` runs later from the
    // event loop, or never: a session manager may take its time (its applications are asked
    // first), and one that ends the session first never answers at all. That is not a failure.
    virtual void request(ExitAction action, Answer answered) = 0;
};

// The live session exit (finds the desktop's session manager at the moment of the request),
// or with `dryRun` one that only prints the request it would make, on one line of standard
// output, and accepts.
std::unique_ptr<SessionExit> makeSessionExit(bool dryRun);

} // namespace duskell
