// Runs the platform library's session exit on its own, without a window, so that the
// end-to-end tests can check each request against stand-in and real desktop services on
// private buses. ACTION is log-off, shut-down or restart.
//
//   session_exit_driver [--dry-run] ACTION   one request; prints "answer: accepted" or
//                                            "answer: refused" when the answer comes and exits
//                                            with status 0 or 1; without an answer it waits.
//                                            Where it asks the windows itself it prints "our
//                                            windows made way" first, and "questions open:
//                                            NAMES" whenever the windows' questions change
//   session_exit_driver [--dry-run] -        one request per line of standard input, each
//                                            answer on a line as above, until end of input
//   session_exit_driver --explain ACTION     as above; a refusal says why, as the screen gets
//                                            it: "answer: refused: KIND; REPORTER; HOLDER | ..."
#include "platform/session/SessionExit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using duskell::ExitAction;

int usage() {
    std::fputs("usage: session_exit_driver [--dry-run|--explain] log-off|shut-down|restart|-\n",
               stderr);
    return 2;
}

std::optional<ExitAction> readAction(const std::string& text) {
    if (text == "log-off")
        return ExitAction::LogOff;
    if (text == "shut-down")
        return ExitAction::ShutDown;
    if (text == "restart")
        return ExitAction::Restart;
    return std::nullopt;
}

bool explain = false; // --explain

const char* kindName(duskell::ExitRefusal::Kind kind) {
    switch (kind) {
    case duskell::ExitRefusal::Kind::HeldBack:
        return "held back";
    case duskell::ExitRefusal::Kind::CannotNow:
        return "cannot now";
    case duskell::ExitRefusal::Kind::Failed:
        return "failed";
    case duskell::ExitRefusal::Kind::NoWay:
        return "no way";
    }
    return "?";
}

void printAnswer(const duskell::ExitAnswer& answer) {
    if (explain && !answer.accepted) {
        const duskell::ExitRefusal& why = answer.refusal;
        std::printf("answer: refused: %s; %s; %s\n", kindName(why.kind),
                    why.reporter.toUtf8().constData(),
                    why.holders.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    std::printf("answer: %s\n", answer.accepted ? "accepted" : "refused");
    if (!answer.refusedBy.isEmpty())
        std::printf("refused by: %s\n", answer.refusedBy.toUtf8().constData());
    std::fflush(stdout);
}

// Stands in for the program's windows leaving the screen before the windows are asked.
void clearTheWay() {
    std::printf("our windows made way\n");
    std::fflush(stdout);
}

// The questions of the windows asked ("Save changes?"), as they open, so that a test answers
// one only once the round has seen it.
void questionsOpen(const QString& questions) {
    if (questions.isEmpty())
        return;
    std::printf("questions open: %s\n", questions.toUtf8().constData());
    std::fflush(stdout);
}

// Leaves without running static destructors, so that standard error holds only what the
// library wrote (Qt 6.4 may otherwise warn about D-Bus messages still arriving during exit).
[[noreturn]] void leave(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool dryRun = false;
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--dry-run") == 0) {
        dryRun = true;
        ++first;
    } else if (argc > first && std::strcmp(argv[first], "--explain") == 0) {
        explain = true;
        ++first;
    }
    if (argc != first + 1)
        return usage();
    const std::unique_ptr<duskell::SessionExit> sessionExit = duskell::makeSessionExit(dryRun);
    const std::string what = argv[first];

    if (what != "-") {
        const std::optional<ExitAction> action = readAction(what);
        if (!action)
            return usage();
        // The request starts from the event loop, as in the program.
        QTimer::singleShot(0, &app, [&] {
            sessionExit->request(
                *action,
                [](const duskell::ExitAnswer& answer) {
                    printAnswer(answer);
                    leave(answer.accepted ? 0 : 1);
                },
                clearTheWay, questionsOpen);
        });
        app.exec();
        leave(0);
    }

    // Lines from standard input, read as they come while the event loop runs.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            leave(0);
        pending.append(buffer, std::size_t(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::optional<ExitAction> action = readAction(pending.substr(0, end));
            pending.erase(0, end + 1);
            if (!action)
                leave(usage());
            sessionExit->request(*action, printAnswer, clearTheWay, questionsOpen);
        }
    });
    app.exec();
    leave(0);
}
