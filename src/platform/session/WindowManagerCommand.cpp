/*
 * Starts a program and hands its outcome to a callback; the event loop must run for the exit or
 * the time limit to be noticed. Failure to start, exit and timeout all lead to one shared report:
 * the first to arrive is delivered and later ones are dropped.
 */
#include "platform/session/WindowManagerCommand.h"

#include <QProcess>
#include <QTimer>

namespace duskell::sessionexit {

QString CommandResult::describe() const {
    switch (kind) {
    case Kind::Exited:
        return text.isEmpty() ? QStringLiteral("exit status %1").arg(status)
                              : QStringLiteral("exit status %1: %2").arg(status).arg(text);
    case Kind::NotStarted:
        return QStringLiteral("could not start it: %1").arg(text);
    case Kind::Crashed:
        return QStringLiteral("it crashed");
    // Here the text is the limit in seconds: 1500 ms reads "no end after 1.5 s".
    case Kind::TimedOut:
        return QStringLiteral("no end after %1 s").arg(text);
    }
    return text;
}

void runCommand(const QStringList& command, std::chrono::milliseconds timeLimit,
                std::function<void(const CommandResult&)> done) {
    auto* process = new QProcess;
    auto* limit = new QTimer(process);
    // Shared, because each connection holds its own copy of the lambda and all must see the
    // callback emptied.
    auto finish = std::make_shared<std::function<void(const CommandResult&)>>(std::move(done));
    const auto report = [process, finish](const CommandResult& result) {
        if (!*finish)
            return;
        // Emptied before the call, so a signal arriving during it finds nothing left to report.
        const auto once = std::move(*finish);
        *finish = nullptr;
        process->deleteLater();
        once(result);
    };
    process->setProgram(command.value(0));
    process->setArguments(command.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         // A crash also emits finished, which reports it.
                         if (error == QProcess::FailedToStart)
                             report({CommandResult::Kind::NotStarted, 0, process->errorString()});
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int status, QProcess::ExitStatus how) {
                         const QString errors =
                             QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         report({how == QProcess::NormalExit ? CommandResult::Kind::Exited
                                                             : CommandResult::Kind::Crashed,
                                 status, errors});
                     });
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [process, report, timeLimit] {
        // Ended by its own id; the answer is ours now, whatever it does next.
        report({CommandResult::Kind::TimedOut, 0,
                QString::number(std::chrono::duration<double>(timeLimit).count())});
        // The report only schedules the deletion, so the process is still valid here; the finished
        // signal that follows is ignored.
        process->kill();
    });
    limit->start(timeLimit);
    // Started last, with the handlers connected, so a failure signalled from within start() is
    // caught.
    process->start();
}

} // namespace duskell::sessionexit
