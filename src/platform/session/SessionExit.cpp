// The one requester: finds the session manager, checks for work that must not be cut short,
// then either sends the request or, in a dry run, prints it. Both come from the same record,
// so the preview cannot drift from the call.
#include "platform/session/SessionExit.h"

#include "platform/session/SessionExitCalls.h"
#include "platform/session/SessionExitChecks.h"
#include "platform/session/SessionExitDetection.h"
#include "platform/session/SessionWindows.h"
#include "platform/session/WindowManagerCommand.h"
#include "platform/session/WindowManagerExits.h"
#include "platform/session/WindowRound.h"

#include "core/Tunables.h"

#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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

    void request(ExitAction action, Answer answered, ClearTheWay clearTheWay,
                 QuestionsOpen questionsOpen) override {
        findSessionManager(action, [dryRun = dryRun_, action, answered, clearTheWay,
                                    questionsOpen](const SessionManager* manager) {
            // Where no session manager asks the applications, we ask their windows ourselves.
            if (!manager || manager == &logind())
                askWindowsFirst(action, dryRun, answered, {clearTheWay, questionsOpen});
            else if (dryRun)
                preview(manager, action, answered);
            else
                checkThenSend(*manager, action, answered);
        });
    }

private:
    static void preview(const SessionManager* manager, ExitAction action, const Answer& answered) {
        printPreview(
            QStringLiteral("would %1 through %2: %3")
                .arg(verb(action), QLatin1String(manager->who), describeCall(*manager, action)));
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

    // No session manager: the one line of a request that cannot even begin, or of a dry run
    // that would not make it.
    static void cannot(bool dryRun, ExitAction action, const QString& why, const Answer& answered,
                       ExitRefusal::Kind kind = ExitRefusal::Kind::NoWay) {
        if (dryRun) {
            printPreview(QStringLiteral("would not %1: %2").arg(verb(action), why));
            answered(ExitAnswer::acceptance());
        } else {
            refuse(kind, QStringLiteral("could not %1: %2").arg(verb(action), why), answered);
        }
    }

    // What the program hears of a round besides its answer.
    struct RoundHooks {
        ClearTheWay clearTheWay;
        QuestionsOpen questionsOpen;
    };

    static void askWindowsFirst(ExitAction action, bool dryRun, const Answer& answered,
                                const RoundHooks& hooks) {
        std::shared_ptr<SessionWindows> windows = openSessionWindows();
        std::optional<WindowManagerExit> exit;
        if (action == ExitAction::LogOff) {
            exit = findWindowManagerExit(
                currentSessionTraits(windows ? windows->windowManager() : QString()));
            if (!exit) {
                // A wlroots compositor other than sway has logind's TerminateSession only,
                // which kills the programs instead of asking them.
                const QString why =
                    qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                        ? QStringLiteral("nor a window manager we know how to end (LXDE, "
                                         "Openbox, i3, sway)")
                        : QStringLiteral("and this Wayland compositor has no way to end the "
                                         "session that lets its programs save their work "
                                         "(logind's TerminateSession would kill them)");
                cannot(dryRun, action,
                       QStringLiteral("no such service: %1 (KDE Plasma, GNOME, Cinnamon, MATE, "
                                      "Xfce or LXQt), %2; use the desktop's own menu to %3")
                           .arg(QLatin1String(NoSessionManager), why, verb(action)),
                       answered);
                return;
            }
        }
        const QString finalCall =
            exit
                ? QStringLiteral("%1 through %2: %3").arg(verb(action), exit->who, exit->describe())
                : QStringLiteral("%1 through %2: %3")
                      .arg(verb(action), QLatin1String(logind().who),
                           describeCall(logind(), action));
        if (!windows) {
            cannot(dryRun, action,
                   QStringLiteral("%1, and the windows of this desktop cannot be asked to close "
                                  "(a Wayland desktop with neither sway's IPC nor the wlroots "
                                  "foreign-toplevel list); save your work and use the "
                                  "desktop's own menu to %2")
                       .arg(QLatin1String(NoSessionManager), verb(action)),
                   answered);
            return;
        }
        if (dryRun) {
            listThenAsk(windows, action, true, finalCall, exit, answered, hooks);
            return;
        }
        if (action == ExitAction::LogOff) {
            listThenAsk(windows, action, false, finalCall, exit, answered, hooks);
            return;
        }
        // A block of shutdown in logind (a package upgrade) holds the request back before any
        // window is asked: closing the windows for a power off that cannot come helps nobody.
        checkBeforeAsking(
            logind(), action,
            [windows, action, finalCall, answered, hooks](const CheckResult& check) {
                if (check.kind == CheckResult::Kind::HeldBack)
                    refuse(check, QStringLiteral("could not %1: %2").arg(verb(action), check.text),
                           answered);
                else if (check.kind == CheckResult::Kind::Failed)
                    refuse(ExitRefusal::Kind::Failed,
                           QStringLiteral("%1: %2").arg(asking(logind(), action), check.text),
                           answered);
                else
                    listThenAsk(windows, action, false, finalCall, std::nullopt, answered, hooks);
            });
    }

    static void listThenAsk(const std::shared_ptr<SessionWindows>& windows, ExitAction action,
                            bool dryRun, const QString& finalCall,
                            const std::optional<WindowManagerExit>& exit, const Answer& answered,
                            const RoundHooks& hooks) {
        const std::optional<QList<SessionWindow>> listed = windows->list();
        if (!listed) {
            cannot(dryRun, action,
                   QStringLiteral("%1, and the window manager lists no windows "
                                  "(_NET_CLIENT_LIST), so they cannot be asked to close; use "
                                  "the desktop's own menu to %2")
                       .arg(QLatin1String(NoSessionManager), verb(action)),
                   answered);
            return;
        }
        QList<SessionWindow> unaskable;
        for (const SessionWindow& window : *listed) {
            if (!window.canBeAsked)
                unaskable << window;
        }
        // One window that cannot be asked means none is: every way to close it (the window
        // manager's _NET_CLOSE_WINDOW, a compositor's kill) kills its program or leaves it
        // running without its window, and its work would be lost.
        if (!unaskable.isEmpty()) {
            cannot(dryRun, action,
                   QStringLiteral(
                       "%1 cannot be asked to close (no WM_DELETE_WINDOW); no window was asked and "
                       "the session is kept: close it yourself, then resume to try "
                       "again")
                       .arg(listWindows(unaskable)),
                   answered, ExitRefusal::Kind::Failed);
            return;
        }
        if (dryRun) {
            if (listed->isEmpty())
                printPreview(QStringLiteral("would %1").arg(finalCall));
            else
                printPreview(QStringLiteral("would ask %1 window(s) to close (%2): %3; then %4")
                                 .arg(listed->size())
                                 .arg(windows->howAsked(), listWindows(*listed), finalCall));
            answered(ExitAnswer::acceptance());
            return;
        }
        // Nothing to ask: our windows stay until the answer, as with a session manager.
        if (hooks.clearTheWay && !listed->isEmpty())
            hooks.clearTheWay();
        runWindowRound(
            windows, *listed,
            [action, exit, windows, answered](const CloseRound& round) {
                if (round.state() == CloseRound::State::Refused)
                    refusedByWindow(action, round, answered);
                else if (exit)
                    runWindowManagerExit(*exit, windows, answered);
                else
                    send(logind(), action, answered);
            },
            hooks.questionsOpen);
    }

    static void refusedByWindow(ExitAction action, const CloseRound& round,
                                const Answer& answered) {
        const QString who = round.refuser().name;
        const QString what =
            round.reason() == CloseRound::Reason::KeptAfterQuestion
                ? QStringLiteral("%1 stayed open after its question was answered").arg(who)
                : QStringLiteral("%1 neither closed nor asked anything within %2 s of being "
                                 "asked to close")
                      .arg(who)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(CloseAnswerTimeLimit)
                               .count());
        const QString line = QStringLiteral("could not %1: %2; the session is kept: finish "
                                            "your work there, then start Duskell again")
                                 .arg(verb(action), what);
        reportFailure(line);
        ExitAnswer answer = ExitAnswer::refused({ExitRefusal::Kind::Failed, {}, {}, line});
        answer.refusedBy = who;
        answered(answer);
    }

    static void runWindowManagerExit(const WindowManagerExit& exit,
                                     const std::shared_ptr<SessionWindows>& windows,
                                     const Answer& answered) {
        const auto failed = [exit, answered](const QString& why) {
            refuse(ExitRefusal::Kind::Failed,
                   QStringLiteral("could not log off through %1 (%2): %3")
                       .arg(exit.who, exit.describe(), why),
                   answered);
        };
        if (exit.command.isEmpty()) {
            if (::kill(exit.signalPid, SIGTERM) == 0)
                answered(ExitAnswer::acceptance());
            else
                failed(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QString before = windows ? windows->windowManager() : QString();
        runCommand(exit.command, LogOffCommandTimeLimit,
                   [before, windows, answered, failed](const CommandResult& result) {
                       if (result.succeeded())
                           answered(ExitAnswer::acceptance());
                       // i3-msg exit reports a failure when i3 leaves before it answers, and
                       // i3 may take a moment more to be gone: that it goes is the answer.
                       else if (result.kind == CommandResult::Kind::Exited && !before.isEmpty())
                           awaitWindowManagerGone(windows, result.describe(), answered, failed);
                       else
                           failed(result.describe());
                   });
    }

    static void awaitWindowManagerGone(const std::shared_ptr<SessionWindows>& windows,
                                       const QString& commandResult, const Answer& answered,
                                       const std::function<void(const QString&)>& failed) {
        auto* timer = new QTimer;
        const auto deadline = std::chrono::steady_clock::now() + LogOffCommandTimeLimit;
        timer->setInterval(CloseRoundPollPeriod);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [timer, windows, deadline, commandResult, answered, failed] {
                             const bool gone = windows->windowManager().isEmpty();
                             if (!gone && std::chrono::steady_clock::now() < deadline)
                                 return;
                             timer->stop();
                             timer->deleteLater();
                             if (gone)
                                 answered(ExitAnswer::acceptance());
                             else
                                 failed(commandResult);
                         });
        timer->start();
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
