#pragma once
// One round of asking the session's windows to close, as data: which windows were asked,
// which of the windows that appeared since are their questions ("Save changes?"), and when
// the round is over. No window system here: the caller lists the windows and keeps the time.
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace duskell {

// A top-level window of the session, as the window system describes it.
struct SessionWindow {
    std::uint64_t id = 0;           // the X window id, or the compositor's own id of the view
    std::int64_t pid = 0;           // the program's process id; 0 when it does not say
    std::uint64_t leader = 0;       // the X client leader (one per program), 0 when unknown
    std::uint64_t transientFor = 0; // the window this one belongs to (a dialog's), 0 when none
    std::uint64_t x11Window = 0;    // on sway: an Xwayland view's X window, 0 for a Wayland one
    QString appId;          // the Wayland app_id where the list gives no process (one per program)
    bool canBeAsked = true; // it understands a polite close (WM_DELETE_WINDOW on X11)
    QString name;           // "Mousepad (\"*Untitled 1 - Mousepad\")", for our lines
};

// "Mousepad (\"Untitled 1\"); FeatherPad (\"notes.txt\")".
QString listWindows(const QList<SessionWindow>& windows);

class CloseRound {
public:
    using Clock = std::chrono::milliseconds; // any steady time, the same for every call

    enum class State {
        Waiting, // asked windows are still open, or a question is waiting for the person
        Closed,  // every asked window is gone and no question is open
        Refused, // an asked window stays: refuser() says which, reason() why
    };
    enum class Reason {
        None,
        KeptAfterQuestion, // its question went away and the window stayed (Cancel)
        NoAnswer,          // it neither closed nor asked anything in time
    };

    // `everyone`: the session's windows when the round begins (a window not among them is new);
    // `asked`: those of them that are asked to close, once, right after.
    CloseRound(const QList<SessionWindow>& everyone, QList<SessionWindow> asked, Clock now,
               Clock questionGoneGrace, Clock answerTimeLimit);

    // Looks at the session's windows as they are at `now`; `cameAndWent` are those that opened
    // and closed again since the last look (a question answered between two looks).
    State update(const QList<SessionWindow>& current, Clock now,
                 const QList<SessionWindow>& cameAndWent = {});

    State state() const { return state_; }
    Reason reason() const { return reason_; }
    // The window that refused; only when state() is Refused.
    const SessionWindow& refuser() const { return refuser_; }
    // The questions open at the last update, for our lines.
    const QList<SessionWindow>& openQuestions() const { return questions_; }

private:
    struct Asked {
        SessionWindow window;
        bool gone = false;
        bool hadQuestion = false;          // a question of its program was open once
        std::optional<Clock> questionGone; // first seen without its question since then
    };
    bool isQuestionOf(const SessionWindow& candidate, const Asked& asked) const;
    void refuse(const Asked& asked, Reason reason);

    QList<std::uint64_t> before_; // the ids at the start: never a question
    QList<Asked> asked_;
    Clock quietSince_;           // the start, or when the last open questions were first missed
    bool questionsOpen_ = false; // at the last update
    Clock grace_, timeLimit_;
    State state_ = State::Waiting;
    Reason reason_ = Reason::None;
    SessionWindow refuser_;
    QList<SessionWindow> questions_;
};

} // namespace duskell
