#pragma once
// Asks the desktop to end the session: log off, power off or reboot.
#include <memory>

namespace duskell {

class SessionExit {
public:
    virtual ~SessionExit() = default;
    // `exitMode` is an ExitModeCode (0 log off, 1 shut down, 2 restart). Answers true when the
    // request was accepted. A failure is not shown to the user: the implementation writes one
    // line to standard error naming what was asked and why it failed.
    virtual bool request(int exitMode) = 0;
};

// The live session exit (chooses the desktop's back end at the moment of the request), or
// with `dryRun` one that only prints the request it would make, on one line of standard
// output, and answers true.
std::unique_ptr<SessionExit> makeSessionExit(bool dryRun);

} // namespace duskell
