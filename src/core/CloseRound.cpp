#include "core/CloseRound.h"

#include <QStringList>
#include <algorithm>

namespace duskell {

QString listWindows(const QList<SessionWindow>& windows) {
    QStringList names;
    for (const SessionWindow& window : windows)
        names << window.name;
    return names.join(QStringLiteral("; "));
}

CloseRound::CloseRound(const QList<SessionWindow>& everyone, QList<SessionWindow> asked, Clock now,
                       Clock questionGoneGrace, Clock answerTimeLimit)
    : quietSince_(now), grace_(questionGoneGrace), timeLimit_(answerTimeLimit) {
    for (const SessionWindow& window : everyone)
        before_ << window.id;
    for (SessionWindow& window : asked)
        asked_ << Asked{std::move(window), false, false, std::nullopt};
    if (asked_.isEmpty())
        state_ = State::Closed;
}

// A window that was not there when the round began, and comes from the program of an asked
// window: the same process, the same client leader, the same Wayland app_id, or a dialog of
// that very window.
bool CloseRound::isQuestionOf(const SessionWindow& candidate, const Asked& asked) const {
    if (before_.contains(candidate.id))
        return false;
    const SessionWindow& window = asked.window;
    return (window.pid != 0 && candidate.pid == window.pid) ||
           (window.leader != 0 && candidate.leader == window.leader) ||
           (!window.appId.isEmpty() && candidate.appId == window.appId) ||
           candidate.transientFor == window.id;
}

void CloseRound::refuse(const Asked& asked, Reason reason) {
    state_ = State::Refused;
    reason_ = reason;
    refuser_ = asked.window;
}

CloseRound::State CloseRound::update(const QList<SessionWindow>& current, Clock now,
                                     const QList<SessionWindow>& cameAndWent) {
    if (state_ != State::Waiting)
        return state_;
    // A question that came and went between two looks was answered meanwhile: it counts as
    // one that was open and has just gone.
    for (const SessionWindow& window : cameAndWent) {
        for (Asked& asked : asked_) {
            if (isQuestionOf(window, asked)) {
                asked.hadQuestion = true;
                asked.questionGone.reset();
                questionsOpen_ = true;
            }
        }
    }
    questions_.clear();
    for (const SessionWindow& window : current) {
        for (const Asked& asked : asked_) {
            if (isQuestionOf(window, asked)) {
                questions_ << window;
                break;
            }
        }
    }
    // While the person answers a question no clock runs: they may take all the time they need.
    // Times count from the first look that found a question gone, not from the last that saw
    // it: a look that came late on a busy machine must not shorten them.
    if (questions_.isEmpty() && questionsOpen_)
        quietSince_ = now;
    questionsOpen_ = !questions_.isEmpty();

    bool allGone = true;
    for (Asked& asked : asked_) {
        const bool open = std::any_of(current.begin(), current.end(), [&](const auto& window) {
            return window.id == asked.window.id;
        });
        const bool asking = std::any_of(questions_.begin(), questions_.end(),
                                        [&](const auto& q) { return isQuestionOf(q, asked); });
        if (asking) {
            asked.hadQuestion = true;
            asked.questionGone.reset();
        } else if (asked.hadQuestion && !asked.questionGone) {
            asked.questionGone = now;
        }
        asked.gone = asked.gone || !open;
        if (asked.gone)
            continue;
        allGone = false;
        if (asking)
            continue;
        // The question went away and the window stayed: the person answered Cancel.
        if (asked.questionGone && now - *asked.questionGone >= grace_) {
            refuse(asked, Reason::KeptAfterQuestion);
            return state_;
        }
        if (!asked.hadQuestion && questions_.isEmpty() && now - quietSince_ >= timeLimit_) {
            refuse(asked, Reason::NoAnswer);
            return state_;
        }
    }
    if (allGone && questions_.isEmpty())
        state_ = State::Closed;
    return state_;
}

} // namespace duskell
