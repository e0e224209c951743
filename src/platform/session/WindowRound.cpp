#include "platform/session/WindowRound.h"

#include "core/Tunables.h"

#include <QTimer>

namespace duskell::sessionexit {
namespace {

CloseRound::Clock steadyNow() {
    return std::chrono::duration_cast<CloseRound::Clock>(
        std::chrono::steady_clock::now().time_since_epoch());
}

struct Running {
    Running(std::shared_ptr<SessionWindows> windows, CloseRound round,
            std::function<void(const CloseRound&)> done,
            std::function<void(const QString&)> questionsOpen)
        : windows(std::move(windows)), round(std::move(round)), done(std::move(done)),
          questionsOpen(std::move(questionsOpen)) {}
    std::shared_ptr<SessionWindows> windows;
    CloseRound round;
    std::function<void(const CloseRound&)> done;
    std::function<void(const QString&)> questionsOpen;
    QString lastQuestions; // as last told
    QTimer timer;
};

} // namespace

void runWindowRound(std::shared_ptr<SessionWindows> windows, const QList<SessionWindow>& everyone,
                    std::function<void(const CloseRound& round)> done,
                    std::function<void(const QString& questions)> questionsOpen) {
    auto running = std::make_shared<Running>(
        std::move(windows),
        CloseRound(everyone, everyone, steadyNow(), QuestionGoneGrace, CloseAnswerTimeLimit),
        std::move(done), std::move(questionsOpen));
    // Once each, and only the windows listed before the first was asked: a window that appears
    // later may be a question, and a close sent to it would answer Cancel for the person.
    for (const SessionWindow& window : everyone)
        running->windows->askToClose(window);
    running->timer.setInterval(CloseRoundPollPeriod);
    QObject::connect(&running->timer, &QTimer::timeout, [running] {
        const std::optional<QList<SessionWindow>> current = running->windows->list();
        // A list that cannot be read (the window manager restarting) tells nothing: look again.
        if (!current)
            return;
        const CloseRound::State state =
            running->round.update(*current, steadyNow(), running->windows->cameAndWent());
        const QString questions = listWindows(running->round.openQuestions());
        if (running->questionsOpen && questions != running->lastQuestions) {
            running->lastQuestions = questions;
            running->questionsOpen(questions);
        }
        if (state == CloseRound::State::Waiting)
            return;
        running->timer.stop();
        // The connection holds `running`: let go of it once this call has returned.
        QTimer::singleShot(0, [running] {
            QObject::disconnect(&running->timer, nullptr, nullptr, nullptr);
            running->done(running->round);
        });
    });
    running->timer.start();
}

} // namespace duskell::sessionexit
