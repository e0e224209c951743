#pragma once
// Stand-in services and helpers for driving the screen window in tests.
#include "DuskellUnit.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionExit.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;

namespace duskell::testing {

// A desktop of known content: every pixel differs from its neighbours.
QImage desktopPicture(QSize size);

class FixedScreenGrabber : public ScreenGrabber {
public:
    QList<QImage> grab(const QList<QScreen*>& screens) override;
    int grabs = 0;
    bool refuse = false; // fail as a display server that refuses the snapshot would
};

// Records each request and answers as told.
class RecordingSessionExit : public SessionExit {
public:
    bool request(int exitMode) override {
        requests.push_back(exitMode);
        return accept;
    }
    std::vector<int> requests;
    bool accept = true;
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
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Builds the window, waits until it is active and stops its timer, so that the test
    // drives the ticks itself.
    void create();

    FixedScreenGrabber grabber;
    RecordingSessionExit sessionExit;

private:
    QTemporaryDir dir_;
    QList<Text> arguments_;
    QString settingsPath_ = dir_.filePath(QStringLiteral("Duskell.ini"));
    std::unique_ptr<TDuskellForm> form_;
};

// Answers the next modal dialog from inside its own event loop.
void answerNextDialog(std::function<void(QMessageBox&)> answer);

// The six-line settings stub.
extern const char* const Stub;

} // namespace duskell::testing
