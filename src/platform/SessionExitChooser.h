#pragma once
// The one place that decides who is asked to end the session.
#include "platform/SessionExitBackend.h"

#include <memory>

namespace duskell::sessionexit {

// The back end to ask for `action` right now, or none (log off with no desktop session manager
// on the session bus). Looks at the session bus each time: services come and go.
std::unique_ptr<Backend> chooseBackend(Action action);

// What the line about a missing back end says, for the live and the dry-run session exit.
QString noSessionManagerText();

} // namespace duskell::sessionexit
