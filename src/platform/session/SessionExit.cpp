// The one requester: finds the session manager, checks for work that must not be cut short,
// then either sends the request or, in a dry run, prints it. Both come from the same record,
// so the preview cannot drift from the call.
#include "platform/session/SessionExit.h"

#include "platform/session/SessionExitCalls.h"
#include "platform/session/SessionExitChecks.h"
#include "platform/session/SessionExitDetection.h"

#include <cstdio>

namespace duskell {
namespace {

using namespace sessionexit;

QString verb(ExitAction action) {
    return QLatin1String(exitActionVerb(action));
}

// One line on standard error; the user sees nothing else of a failed request.
void reportFailure(const QString& line) {
    std::fprintf(stderr, "duskell: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The dry run's one line on standard output, at once, so that a script reading it sees it
// while the window stays open.
void printPreview(const QString& line) {
    std::fprintf(stdout, "duskell: dry run: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

const char* const NoSessionManager = "no desktop session manager on the session bus";

class Requester final : public SessionExit {
public:
    explicit Requester(bool dryRun) : dryRun_(dryRun) {}

    void request(ExitAction action, Answer answered) override {
        findSessionManager(
            action, [dryRun = dryRun_, action, answered](const SessionManager* manager) {
                if (dryRun)
                    preview(manager, action, answered);
                else if (!manager)
                    refuse(ExitRefusal::Kind::NoWay,
                           QStringLiteral("could not %1: no such service: %2 (KDE Plasma, GNOME, "
                                          "Cinnamon, MATE, Xfce or LXQt); use the desktop's own "
                                          "menu to %1")
                               .arg(verb(action), QLatin1String(NoSessionManager)),
                           answered);
                else
                    checkThenSend(*manager, action, answered);
            });
    }

private:
    static void preview(const SessionManager* manager, ExitAction action, const Answer& answered) {
        if (manager)
            printPreview(QStringLiteral("would %1 through %2: %3")
                             .arg(verb(action), QLatin1String(manager->who),
                                  describeCall(*manager, action)));
        else
            printPreview(QStringLiteral("would not %1: %2")
                             .arg(verb(action), QLatin1String(NoSessionManager)));
        answered(ExitAnswer::acceptance());
    }

    // The line on standard error, and the same account for the screen.
    static void refuse(ExitRefusal::Kind kind, const QString& line, const Answer& answered) {
        reportFailure(line);
        answered(ExitAnswer::refused({kind, {}, {}, line}));
    }

    // Held back: the screen names each holder as the line does.
    static void refuse(const CheckResult& check, const QString& line, const Answer& answered) {
        reportFailure(line);
        const auto kind =
            check.holders.isEmpty() ? ExitRefusal::Kind::CannotNow : ExitRefusal::Kind::HeldBack;
        answered(ExitAnswer::refused({kind, check.reporter, check.holders, line}));
    }

    static QString asking(const SessionManager& manager, ExitAction action) {
        return QStringLiteral("could not ask %1 to %2 (%3)")
            .arg(QLatin1String(manager.who), verb(action), describeCall(manager, action));
    }

    // Unsaved work first: where the desktop says something must not be cut short, we do not
    // ask at all, and the user hears what holds the request back.
    static void checkThenSend(const SessionManager& manager, ExitAction action,
                              const Answer& answered) {
        checkBeforeAsking(manager, action, [&manager, action, answered](const CheckResult& check) {
            switch (check.kind) {
            case CheckResult::Kind::HeldBack:
                refuse(check, QStringLiteral("could not %1: %2").arg(verb(action), check.text),
                       answered);
                return;
            case CheckResult::Kind::Failed:
                refuse(ExitRefusal::Kind::Failed,
                       QStringLiteral("%1: %2").arg(asking(manager, action), check.text), answered);
                return;
            case CheckResult::Kind::Clear:
                send(manager, action, answered);
                return;
            }
        });
    }

    static void send(const SessionManager& manager, ExitAction action, const Answer& answered) {
        callAsync(manager.bus, callMessage(manager, action), NoTimeLimit,
                  [&manager, action, answered](const QDBusMessage& reply) {
                      if (reply.type() == QDBusMessage::ReplyMessage) {
                          answered(ExitAnswer::acceptance());
                          return;
                      }
                      const ErrorKind kind = errorKind(reply);
                      // Still at work, or the session ended before the answer: the final
                      // frame stays until the session ends the program.
                      if (kind == ErrorKind::NoAnswer)
                          return;
                      explainRefusal(manager, action, reply, answered);
                  });
    }

    // A refusal names its cause where it can be known: an inhibitor that appeared after our
    // check is named rather than a bare "not authorised".
    static void explainRefusal(const SessionManager& manager, ExitAction action,
                               const QDBusMessage& reply, const Answer& answered) {
        checkBeforeAsking(
            manager, action, [&manager, action, reply, answered](const CheckResult& check) {
                if (check.kind == CheckResult::Kind::HeldBack)
                    refuse(
                        check,
                        QStringLiteral("%1: refused: %2").arg(asking(manager, action), check.text),
                        answered);
                else
                    refuse(ExitRefusal::Kind::Failed,
                           QStringLiteral("%1: %2: %3")
                               .arg(asking(manager, action), errorLabel(errorKind(reply)),
                                    errorText(reply)),
                           answered);
            });
    }

    bool dryRun_;
};

} // namespace

std::unique_ptr<SessionExit> makeSessionExit(bool dryRun) {
    return std::make_unique<Requester>(dryRun);
}

} // namespace duskell
