// The preview: says on one line of standard output which request would be made now, and
// through whom, so that a script can check it. Looks at the session bus, never asks anyone
// to end anything.
#include "platform/SessionExitBackend.h"
#include "platform/SessionExitChooser.h"

#include <cstdio>

namespace duskell::sessionexit {
namespace {

void printLine(const QString& line) {
    std::fprintf(stdout, "duskell: dry run: %s\n", line.toLocal8Bit().constData());
    // A script reading our output sees the line at once, also while the window stays open.
    std::fflush(stdout);
}

class DryRunSessionExit final : public SessionExit {
public:
    bool request(int exitMode) override {
        const std::optional<Action> action = actionForExitMode(exitMode);
        if (!action) {
            printLine(QStringLiteral("would not end the session: exit mode %1 is none of "
                                     "0 (log off), 1 (shut down) and 2 (restart)")
                          .arg(exitMode));
            return false;
        }
        const std::unique_ptr<Backend> backend = chooseBackend(*action);
        if (!backend) {
            printLine(QStringLiteral("would not %1: %2")
                          .arg(actionVerb(*action), noSessionManagerText()));
        } else {
            printLine(QStringLiteral("would %1 through %2: %3")
                          .arg(actionVerb(*action), backend->name(), backend->describe(*action)));
        }
        return true;
    }
};

} // namespace

std::unique_ptr<SessionExit> makeDryRunSessionExit() {
    return std::make_unique<DryRunSessionExit>();
}

} // namespace duskell::sessionexit
