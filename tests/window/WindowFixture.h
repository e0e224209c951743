#pragma once
// Stand-in services and helpers for driving the screen window in tests.
#include "DuskellUnit.h"
#include "platform/session/SessionExit.h"
#include "platform/snapshot/ScreenGrabber.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
class QTimer;

namespace duskell::testing {

// A desktop of known content: every pixel differs from its neighbours.
QImage desktopPicture(QSize size);

class FixedScreenGrabber : public ScreenGrabber {
public:
    void freeze(const QList<QScreen*>& screens) override;
    void showUnder(qsizetype index, QWindow& window) override;
    QList<QImage> takeImages() override;
    int grabs = 0;
    QList<QScreen*> asked;          // the screens of the last request
    bool refuse = false;            // fail as a display server that refuses the snapshot would
    int windowsShownAtFreeze = -1;  // how many windows were on the screen at the snapshot
    QList<QWindow*> shownUnder;     // by screen: the window asked to show that frozen scene
    bool shownUnderVisible = false; // one of those windows was on the screen already
    bool takenBeforeFreeze = false; // the pixels were asked for before any snapshot

private:
    QList<QImage> shots_;
    bool frozen_ = false;
};

// Records each request and answers as told: at once, or when the test says so.
class RecordingSessionExit : public SessionExit {
public:
    void request(ExitAction action, Answer answered, ClearTheWay clearTheWay,
                 QuestionsOpen) override {
        madeWay = std::move(clearTheWay);
        requests.push_back(action);
        pending = std::move(answered);
        if (answerAtOnce)
            answer(*answerAtOnce);
    }
    // Gives the last request its answer, as the desktop would later from the event loop.
    void answer(bool accepted) { answer(accepted ? ExitAnswer::acceptance() : refusalAnswer()); }
    void answer(const ExitAnswer& given) {
        Answer answered = std::move(pending);
        pending = nullptr;
        if (answered)
            answered(given);
    }
    ExitAnswer refusalAnswer() const { return ExitAnswer::refused(refusal); }
    std::vector<ExitAction> requests;
    std::optional<bool> answerAtOnce = true; // none: the request waits for answer()
    // How a refusal is explained.
    ExitRefusal refusal{ExitRefusal::Kind::Failed, {}, {}, QStringLiteral("refused")};
    Answer pending;
    ClearTheWay madeWay; // the last request's, for a test that plays a round of windows
};

// A window in a folder of its own, with its own Duskell.ini.
class WindowUnderTest {
public:
    // `settings`: the bytes of Duskell.ini, or nullptr for none (a first run).
    explicit WindowUnderTest(QList<Text> arguments, const char* settings = "");
    ~WindowUnderTest();

    TDuskellForm& form() { return *form_; }
    QString settingsPath() const { return settingsPath_; }
    // Where the window looks for its settings instead (set before create()).
    void setSettingsPath(const QString& path) { settingsPath_ = path; }
    // The same as the file system's bytes, for a path that is not valid UTF-8.
    void setNativeSettingsPath(const Text& path) { nativeSettingsPath_ = path; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Builds the window, waits until it is active and stops its timer, so that the test
    // drives the ticks itself.
    void create();

    FixedScreenGrabber grabber;
    RecordingSessionExit sessionExit;
    bool ask = false; // started with --ask (set before create())
    // The display the start-up decided on (set before create()); the windows show on Qt's
    // offscreen platform whatever it says.
    DisplayPlatform platform = DisplayPlatform::Offscreen;

private:
    QTemporaryDir dir_;
    QList<Text> arguments_;
    QString settingsPath_ = dir_.filePath(QStringLiteral("Duskell.ini"));
    Text nativeSettingsPath_; // when set, used instead of settingsPath_
    std::unique_ptr<TDuskellForm> form_;
};

// What the display shows but for the note under the message (its area holds the working
// Surface's pixels instead): with no note, the display itself.
QImage displayBeneathNote(TDuskellForm& form);

// One tick, as the timer delivers it: a failure goes to the exception display.
void tick(TDuskellForm& form);

// Answers the next modal dialog from inside its own event loop. Deleting the timer it answers
// (gone by itself once it has answered) stops the waiting.
QTimer* answerNextDialog(std::function<void(QMessageBox&)> answer);

// The settings stub, as the program writes it on a first run.
extern const char* const Stub;

} // namespace duskell::testing
