/*
 * Carries a handler's exception across Qt's signal dispatch in a local variable of invoke().
 * invoke() points pendingCapture_ at it and triggers the action; runHandler() takes the pointer
 * and fills the variable on failure or, finding no pointer, leaves the handler to runAtTop().
 */
#include "CommandInvoker.h"

#include "DuskellApplication.h"

#include <utility>

namespace duskell {

void CommandInvoker::connect(QAction* action, QObject* context, std::function<void()> handler) {
    QObject::connect(action, &QAction::triggered, context,
                     [this, handler = std::move(handler)] { runHandler(handler); });
}

void CommandInvoker::invoke(QAction* action) {
    std::exception_ptr failure;
    std::exception_ptr* const outer = std::exchange(pendingCapture_, &failure);
    action->trigger();
    // Restored even when no slot took the pointer, as for an action never connected here; left
    // behind, it would dangle once `failure` is gone.
    pendingCapture_ = outer;
    if (failure)
        std::rethrow_exception(failure);
}

void CommandInvoker::runHandler(const std::function<void()>& handler) {
    std::exception_ptr* const capture = std::exchange(pendingCapture_, nullptr);
    if (!capture) {
        runAtTop(handler); // chosen by the user: a top-level event
        return;
    }
    try {
        handler();
    } catch (...) {
        *capture = std::current_exception();
    }
}

void CommandInvoker::runAtTop(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        DuskellApplication::showException(QString::fromUtf8(failure.what()));
    } catch (...) {
        DuskellApplication::showException(QStringLiteral("An unexpected error occurred."));
    }
}

} // namespace duskell
