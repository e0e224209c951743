#pragma once
// Which session manager runs right now: XDG_CURRENT_DESKTOP first, then the probe order.
#include "platform/session/SessionManagers.h"

#include <functional>

namespace duskell::sessionexit {

// Looks on the session bus, asynchronously, and hands `found` the one to ask for `action`:
// the first candidate (see candidates()) that is really there, else systemd-logind for shut
// down and restart, else null (log off with no session manager: we never fall back to
// terminating the session). Looks again at each call: session managers come and go.
void findSessionManager(ExitAction action, std::function<void(const SessionManager*)> found);

// The names of the methods that `interface` offers in an introspection document.
QStringList introspectedMethods(const QString& xml, const QString& interface);

} // namespace duskell::sessionexit
