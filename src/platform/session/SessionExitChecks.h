#pragma once
// Before asking: does the desktop know of unsaved work, or of an operation that must not be
// cut short? Then we do not ask at all.
#include "platform/session/SessionManagers.h"

#include <functional>

namespace duskell::sessionexit {

struct CheckResult {
    enum class Kind {
        Clear,    // nothing known holds the request back
        HeldBack, // `text` names what holds it back
        Failed,   // the question itself failed; `text` says how
    };
    Kind kind = Kind::Clear;
    QString text;
    // HeldBack: who reports it, and each holder with its reason as `text` names them (none
    // when the service only answers that it cannot now).
    QString reporter;
    QStringList holders;
};

// Asks, asynchronously, `manager` the questions its record names (Check), then, for a shut
// down or restart, logind for its block inhibitors of shutdown, whoever carries it out. A
// service that does not offer the question, or is not there, counts as clear: the request
// itself then gets its own answer.
void checkBeforeAsking(const SessionManager& manager, ExitAction action,
                       std::function<void(const CheckResult&)> done);

} // namespace duskell::sessionexit
