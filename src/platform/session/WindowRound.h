#pragma once
// Asks every window of the session to close, once each, and watches until each has closed
// (after its question, if it asked one) or one refused. Internal to the platform library.
#include "core/CloseRound.h"
#include "platform/session/SessionWindows.h"

#include <functional>
#include <memory>

namespace duskell::sessionexit {

// `everyone`: the windows as just listed, all of which can be asked. Returns at once; `done`
// gets the finished round (Closed or Refused) from the event loop. The round may wait for the
// person for as long as a question is open; `questionsOpen`, where given, hears the names of
// the open questions whenever they change.
void runWindowRound(std::shared_ptr<SessionWindows> windows, const QList<SessionWindow>& everyone,
                    std::function<void(const CloseRound& round)> done,
                    std::function<void(const QString& questions)> questionsOpen = {});

} // namespace duskell::sessionexit
