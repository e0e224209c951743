// One round of asking the session's windows to close: when it is over, and who refused. Each
// case plays the session's windows as they would be listed over time.
#include "core/CloseRound.h"

#include <QTest>
#include <vector>

using namespace duskell;
using namespace std::chrono_literals;
using State = CloseRound::State;
using Reason = CloseRound::Reason;

namespace {

// Zero in `pid`, `transientFor` or `leader` stands for a link the window doesn't give, so a case
// can leave in just the one link it is about. The id goes into the name too, which is what the
// checks on names further down rely on.
SessionWindow window(std::uint64_t id, std::int64_t pid, std::uint64_t transientFor = 0,
                     std::uint64_t leader = 0) {
    SessionWindow result;
    result.id = id;
    result.pid = pid;
    result.transientFor = transientFor;
    result.leader = leader;
    result.name = QStringLiteral("window %1").arg(id);
    return result;
}

// A Wayland window as the foreign-toplevel list gives it: no process, only its app_id.
SessionWindow wayland(std::uint64_t id, const char* appId, std::uint64_t parent = 0) {
    // Process id and leader stay 0 here, so a Wayland window can be tied to an asked one only by
    // its app_id or by the parent it names.
    SessionWindow result = window(id, 0, parent);
    result.appId = QString::fromLatin1(appId);
    return result;
}

// Two editors are asked; the panel is there but not asked (it is furniture).
const SessionWindow EditorA = window(1, 100);
// A process id other than EditorA's, so that a question of EditorA is not taken for one of
// EditorB.
const SessionWindow EditorB = window(2, 200);
const SessionWindow Panel = window(9, 300);
// Tied to EditorA twice, by process 100 and by naming window 1 as its owner. The cases with
// process id 0 try the other links one at a time.
const SessionWindow QuestionOfA = window(11, 100, 1); // "Save changes?" of EditorA
const SessionWindow NewProgram = window(50, 999);     // started meanwhile: no question of theirs

// One look at the session. `at` is counted from the start of the round, not from the step before,
// and `windows` is the full list at that moment: an asked window missing from it has closed.
struct Step {
    std::chrono::milliseconds at;
    QList<SessionWindow> windows;
    State expected;
    QList<SessionWindow> cameAndWent = {}; // opened and closed since the last look
};

// `asked` also serves as the list of windows present at the start, together with Panel. The
// defaults of `reason` and `refuser` suit a round that ends Closed; a refuser of 0 means that no
// refuser is checked.
struct Case {
    const char* name;
    QList<SessionWindow> asked;
    std::vector<Step> steps;
    Reason reason = Reason::None;
    std::uint64_t refuser = 0;
};

} // namespace

// Each slot builds its own rounds and hands them the time as a plain number, so minutes of waiting
// run without a sleep. As the class with Q_OBJECT stands in a .cpp file, the .moc include at the
// end is needed to link.
class CloseRoundTest : public QObject {
    Q_OBJECT
private slots:
    void playsTheSessionOverTime() {
        const QList<SessionWindow> both{EditorA, EditorB};
        // The limits are tested on both sides: still Waiting 1 ms before, Refused on the exact
        // millisecond. With Cancel the question is first missing at 5'000 ms, so the window is
        // refused at 6'000 ms. A question seen gone at 20'100 ms gives EditorB a full ten seconds
        // again, until 30'100 ms. Values that are not given must not match each other: windows 2
        // and 16 both have process id 0, leader 0 and an empty app_id, yet 16 is no question of 2.
        const std::vector<Case> cases = {
            {"nothing unsaved: both close",
             both,
             {{100ms, {EditorA, EditorB, Panel}, State::Waiting},
              {300ms, {EditorB, Panel}, State::Waiting},
              {400ms, {Panel}, State::Closed}}},
            {"a question waits for the person however long, then Save closes it",
             both,
             {{100ms, {EditorA, QuestionOfA, Panel}, State::Waiting},
              {60'000ms, {EditorA, QuestionOfA, Panel}, State::Waiting},
              {60'100ms, {EditorA, Panel}, State::Waiting}, // the editor writes its file
              {60'600ms, {Panel}, State::Closed}}},
            {"Cancel: the question goes, the window stays a second later",
             both,
             {{100ms, {EditorA, QuestionOfA, Panel}, State::Waiting},
              {5'000ms, {EditorA, Panel}, State::Waiting}, // a late look: a second from here
              {5'999ms, {EditorA, Panel}, State::Waiting},
              {6'000ms, {EditorA, Panel}, State::Refused}},
             Reason::KeptAfterQuestion,
             1},
            {"no close and no question within ten seconds",
             both,
             {{100ms, {EditorA, EditorB, Panel}, State::Waiting},
              {500ms, {EditorB, Panel}, State::Waiting},
              {9'999ms, {EditorB, Panel}, State::Waiting},
              {10'000ms, {EditorB, Panel}, State::Refused}},
             Reason::NoAnswer,
             2},
            {"another program's open question stops the ten seconds",
             both,
             {{100ms, {EditorA, QuestionOfA, EditorB}, State::Waiting},
              {20'000ms, {EditorA, QuestionOfA, EditorB}, State::Waiting},
              {20'100ms, {EditorB}, State::Waiting},
              {30'099ms, {EditorB}, State::Waiting},
              {30'100ms, {EditorB}, State::Refused}},
             Reason::NoAnswer,
             2},
            {"a window of another program that appears is no question and is not waited for",
             both,
             {{100ms, {EditorA, EditorB, NewProgram}, State::Waiting},
              {200ms, {NewProgram}, State::Closed}}},
            {"a dialog of a program that gives no process id is its question by its owner",
             {window(1, 0)},
             {{100ms, {window(1, 0), window(12, 0, 1)}, State::Waiting},
              {12'000ms, {window(1, 0), window(12, 0, 1)}, State::Waiting},
              {12'100ms, {window(1, 0)}, State::Waiting},
              {13'099ms, {window(1, 0)}, State::Waiting},
              {13'100ms, {window(1, 0)}, State::Refused}},
             Reason::KeptAfterQuestion,
             1},
            {"a new window under the same client leader is a question",
             {window(1, 0, 0, 77)},
             {{100ms, {window(1, 0, 0, 77), window(13, 0, 0, 77)}, State::Waiting},
              {15'000ms, {window(1, 0, 0, 77), window(13, 0, 0, 77)}, State::Waiting},
              {15'100ms, {}, State::Closed}}},
            {"a new window with the asked one's app_id is its question (Cancel)",
             {wayland(1, "org.xfce.mousepad")},
             {{100ms,
               {wayland(1, "org.xfce.mousepad"), wayland(14, "org.xfce.mousepad")},
               State::Waiting},
              {30'000ms,
               {wayland(1, "org.xfce.mousepad"), wayland(14, "org.xfce.mousepad")},
               State::Waiting},
              {30'100ms, {wayland(1, "org.xfce.mousepad")}, State::Waiting},
              {31'100ms, {wayland(1, "org.xfce.mousepad")}, State::Refused}},
             Reason::KeptAfterQuestion,
             1},
            {"a new window of another app_id, or of none, is no question",
             {wayland(1, "org.xfce.mousepad"), wayland(2, "")},
             {{100ms,
               {wayland(1, "org.xfce.mousepad"), wayland(2, ""), wayland(15, "foot"),
                wayland(16, "")},
               State::Waiting},
              {9'999ms, {wayland(2, ""), wayland(15, "foot"), wayland(16, "")}, State::Waiting},
              {10'000ms, {wayland(2, ""), wayland(15, "foot"), wayland(16, "")}, State::Refused}},
             Reason::NoAnswer,
             2},
            {"a dialog without an app_id is the question of the window it names as parent",
             {wayland(1, "featherpad")},
             {{100ms, {wayland(1, "featherpad"), wayland(17, "", 1)}, State::Waiting},
              {40'000ms, {wayland(1, "featherpad"), wayland(17, "", 1)}, State::Waiting},
              {40'100ms, {}, State::Closed}}},
            {"a question answered between two looks (Cancel) is still seen",
             both,
             {{100ms, {EditorA, EditorB}, State::Waiting, {QuestionOfA}},
              {200ms, {EditorA}, State::Waiting},
              {1'099ms, {EditorA}, State::Waiting},
              {1'100ms, {EditorA}, State::Refused}},
             Reason::KeptAfterQuestion,
             1},
            {"a window of another program that came and went is no question",
             both,
             {{100ms, {EditorA, EditorB}, State::Waiting, {NewProgram}},
              {9'999ms, {EditorA}, State::Waiting},
              {10'000ms, {EditorA}, State::Refused}},
             Reason::NoAnswer,
             1},
            {"the program's windows that were there at the start are no questions",
             {EditorA, window(3, 100)},
             {{100ms, {EditorA, window(3, 100)}, State::Waiting},
              {9'000ms, {window(3, 100)}, State::Waiting},
              {10'000ms, {window(3, 100)}, State::Refused}},
             Reason::NoAnswer,
             3},
            {"all gone while a question is still open: wait for it",
             both,
             {{100ms, {QuestionOfA}, State::Waiting}, {200ms, {}, State::Closed}}},
            {"nothing to ask", {}, {{100ms, {Panel}, State::Closed}}},
        };
        for (const Case& test : cases) {
            // What is in this list is old from the first look on; a window that turns up later may
            // be a question. That is why window 3, of EditorA's own process, doesn't stop the ten
            // seconds.
            QList<SessionWindow> everyone = test.asked;
            everyone << Panel;
            // A fresh round for each case, since a round remembers what earlier looks showed. It
            // starts at 0 ms, allows one second after a question has gone and ten seconds without
            // any answer; the times in the table are worked out from these three values.
            CloseRound round(everyone, test.asked, 0ms, 1'000ms, 10'000ms);
            // The steps must stand in order of time: a wait after a question runs from the look
            // that first misses it.
            for (const Step& step : test.steps) {
                const State state = round.update(step.windows, step.at, step.cameAndWent);
                // The message carries case and time because all cases share one test function. A
                // failure returns from it, so the cases after it are not run.
                QVERIFY2(state == step.expected, qPrintable(QStringLiteral("%1, at %2 ms: state %3")
                                                                .arg(QLatin1String(test.name))
                                                                .arg(step.at.count())
                                                                .arg(int(state))));
            }
            // Checked for closed rounds too, which must end with Reason::None.
            QVERIFY2(round.reason() == test.reason, test.name);
            // Rounds that close have nobody to name, so refuser() is not called for them.
            if (test.refuser != 0)
                QVERIFY2(round.refuser().id == test.refuser, test.name);
        }
    }

    void aFinishedRoundStaysFinished() {
        CloseRound round({EditorA}, {EditorA}, 0ms, 1'000ms, 10'000ms);
        // The very first look already comes at the limit: no earlier one is needed for a refusal.
        QCOMPARE(round.update({EditorA}, 10'000ms), State::Refused);
        // The window closing afterwards changes nothing: the person has been told.
        QCOMPARE(round.update({}, 10'100ms), State::Refused);
        // The refuser can still be named although the last list no longer holds its window.
        QCOMPARE(round.refuser().name, QStringLiteral("window 1"));
    }

    void windowsAreListedByName() {
        QCOMPARE(listWindows({EditorA, EditorB}), QStringLiteral("window 1; window 2"));
        // QCOMPARE takes a null and an empty QString as equal, so either result passes.
        QCOMPARE(listWindows({}), QString());
    }
};

// No application object is created, so the test runs without a display.
QTEST_APPLESS_MAIN(CloseRoundTest)
#include "tst_closeround.moc"
