#pragma once
// Runs a window manager's own command (openbox --exit, i3-msg exit) without blocking, within a
// time limit. Internal to the platform library.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace duskell::sessionexit {

struct CommandResult {
    enum class Kind {
        Exited,     // it ran to its end: `status` is its exit status
        NotStarted, // it could not be started (not installed): `text` says why
        Crashed,    // a signal ended it
        TimedOut,   // it was still running at the time limit, and was killed
    };
    Kind kind = Kind::Exited;
    int status = 0;
    QString text; // why it failed, and what it wrote to standard error

    bool succeeded() const { return kind == Kind::Exited && status == 0; }
    // "exit status 1: i3-msg: ...", for our lines.
    QString describe() const;
};

void runCommand(const QStringList& command, std::chrono::milliseconds timeLimit,
                std::function<void(const CommandResult&)> done);

} // namespace duskell::sessionexit
