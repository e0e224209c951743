#pragma once
// Runs the window's commands (QActions) the way a menu choice does, while letting a failure
// inside a command end the handler that invoked it, as an exception in plain code would.
// Exceptions never unwind through Qt's signal code: each command's slot catches what its
// handler throws and hands it back to the invoker, which throws it again on our side.
#include <QAction>
#include <exception>
#include <functional>

namespace duskell {

class CommandInvoker {
public:
    // Connects `action` so that triggering it runs `handler` under this invoker's care.
    void connect(QAction* action, QObject* context, std::function<void()> handler);

    // Triggers `action` (visible or not) and throws again whatever its handler threw.
    void invoke(QAction* action);

    // Runs `handler` as an event handler at the top: a failure is shown in the program's
    // standard exception display and the event loop goes on.
    static void runAtTop(const std::function<void()>& handler);

private:
    void runHandler(const std::function<void()>& handler);

    // Where the handler of the command being invoked puts its failure. A slot takes it as it
    // starts, so a command the user fires from a nested event loop meanwhile is not mistaken
    // for the invoked one.
    std::exception_ptr* pendingCapture_ = nullptr;
};

} // namespace duskell
