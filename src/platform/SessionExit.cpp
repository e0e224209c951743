// The live session exit: asks the desktop, as the chooser decides at the moment of the request.
#include "platform/SessionExit.h"

#include "platform/SessionExitBackend.h"
#include "platform/SessionExitChooser.h"

#include <cstdio>

namespace duskell {
namespace {

using namespace sessionexit;

// One line on standard error; the user sees nothing else of a failed request.
void reportFailure(const QString& line) {
    // The converted bytes are a temporary that lives until the end of this statement, so the
    // pointer must not be kept beyond it.
    std::fprintf(stderr, "duskell: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

class LiveSessionExit final : public SessionExit {
public:
    bool request(int exitMode) override {
        const std::optional<Action> action = actionForExitMode(exitMode);
        // A number such as 3 maps to no action and ends here, before the session bus is looked at.
        if (!action) {
            reportFailure(QStringLiteral("could not end the session: exit mode %1 is none of "
                                         "0 (log off), 1 (shut down) and 2 (restart)")
                              .arg(exitMode));
            return false;
        }
        const std::unique_ptr<Backend> backend = chooseBackend(*action);
        // Only log off can get here: for shut down and restart the chooser falls back to logind.
        if (!backend) {
            reportFailure(QStringLiteral("could not %1: %2: %3 (GNOME, KDE Plasma or Xfce); "
                                         "use the desktop's own menu to %1")
                              .arg(actionVerb(*action), outcomeLabel(Outcome::Kind::NoSuchService),
                                   noSessionManagerText()));
            return false;
        }
        // Blocks until the answer or the bus timeout; a refusal is final and no other back end is
        // tried.
        const Outcome outcome = backend->call(*action);
        if (outcome.accepted()) {
            return true;
        }
        // One arg call fills all five places in a single pass, so a "%1" inside the service's own
        // reason text stays as it is.
        reportFailure(QStringLiteral("could not ask %1 to %2 (%3): %4: %5")
                          .arg(backend->name(), actionVerb(*action), backend->describe(*action),
                               outcomeLabel(outcome.kind), outcome.reason));
        return false;
    }
};

} // namespace

std::unique_ptr<SessionExit> makeSessionExit(bool dryRun) {
    if (dryRun) {
        // Declared in sessionexit; the using directive in the unnamed namespace above makes it
        // visible here too.
        return makeDryRunSessionExit();
    }
    return std::make_unique<LiveSessionExit>();
}

} // namespace duskell
