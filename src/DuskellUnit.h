#pragma once
// The screen window: it owns the pictures of the fade, the commands, the timer and the
// darkening patterns, and every handler of the program is one of its methods.
#include "core/ExitAction.h"
#include "core/FadeSequence.h"
#include "core/Pattern.h"
#include "core/ProgramState.h"
#include "core/RunPlan.h"
#include "core/Surface.h"
#include "platform/display/DisplayPlatform.h"
#include "ui/CommandInvoker.h"
#include "ui/OtherScreens.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QScreen;
class QTimer;

namespace Ui {
class TDuskellForm;
}

namespace duskell {

class AccessibleFarewell;
struct ExitAnswer;
class ScreenGrabber;
class SessionExit;
class SurfaceView;

// What the window needs from outside; the program passes the live services, tests their own.
struct FormServices {
    ScreenGrabber* screenGrabber = nullptr;
    SessionExit* sessionExit = nullptr;
    QList<Text> arguments; // the positional command-line arguments
    Text settingsPath;     // the settings file to read (bytes, as the file system names it)
    Text stubPath;         // where the first-run stub goes when it cannot be read
    bool ask = false;      // ask before the first darkening step whatever the settings say
    DisplayPlatform platform = DisplayPlatform::None; // the display the start-up opened
};

class TDuskellForm : public QWidget {
    Q_OBJECT
public:
    explicit TDuskellForm(const FormServices& services, QWidget* parent = nullptr);
    ~TDuskellForm() override;

    // Whether composing the frozen scene failed; the program then ends without a fade.
    bool creationFailed() const { return creationFailed_; }

    // Components.
    SurfaceView* Image1 = nullptr; // the display Surface: what the user sees
    Surface ImageTmp;              // the working Surface: each fade step is drawn here
    QImage ImageHold;              // the picture file chosen for this run
    QMenu* Pop = nullptr;
    QTimer* Timer1 = nullptr;
    std::vector<Pattern> Brushes; // BRUSH0..BRUSH7, loaded at creation
    // One window for each screen other than the primary one, which this window covers.
    OtherScreens Others;

    // Commands, in menu order; the last four never appear in the menu.
    QAction* pomTitle = nullptr;
    QAction* pomReSatrt = nullptr;
    QAction* pomClose = nullptr;
    QAction* pomFadeToBlack = nullptr;
    QAction* pomQuitWin = nullptr;
    QAction* pomLoadIni = nullptr;
    QAction* pomSaveIni = nullptr;

    // Runs a command as a menu choice would, visible or not.
    void invoke(QAction* command) { commands_.invoke(command); }

    // Event handlers.
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void Timer1Timer();
    void PopPopup();
    void pomTitleClick();
    void pomReSatrtClick();
    void pomCloseClick();
    void pomFadeToBlackClick();
    void pomQuitWinClick();
    void pomLoadIniClick();
    void pomSaveIniClick();

    // Loads a picture file (BMP, PNG, JPEG, WebP) into `bitmap`: 1 when loaded or `path` is
    // empty, -1 when it failed.
    int LoadPicture(QImage& bitmap, const Text& path);

    // The note under the message that says why the session did not end, line by line (empty
    // when none shows), and where it stands on the display Surface.
    const QStringList& refusalNote() const { return refusalNote_; }
    QRect refusalNoteArea() const { return refusalNoteArea_; }
    // What a screen reader finds of the farewell.
    AccessibleFarewell* accessibleFarewell() const { return accessible_; }

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void enableTimer();
    void disableTimer();
    void runFirstRunConfirmation();
    void composeScene(bool useSnapshot);
    void showWindows(QScreen& screen, bool showFrozen);
    void screenAdded(QScreen* screen);
    void screenRemoved(QScreen* screen);
    void screenWindowActivated();
    void exitAnswered(const ExitAnswer& answer);
    void drawRefusalNote();
    void takeRefusalNoteAway();

    std::unique_ptr<Ui::TDuskellForm> ui_;
    FormServices services_;
    bool exitPending_ = false; // a session exit request awaits the desktop's answer
    bool madeWay_ = false;     // our windows left the screen for the applications' questions
    CommandInvoker commands_;
    RunPlan plan_; // this run, worked out once at creation
    bool creationFailed_ = false;
    MessageStage messageStage_; // the message steps on the working Surface
    QRect displayStale_;        // where the display differs from the working Surface (pause label)
    QPointer<QWindow> focusBefore_;     // the window that had the focus before the current one
    bool exitConfirmed_ = false;        // set only by Yes to the first-run question
    bool askPending_ = false;           // asked for (--ask), not shown yet: at most once a run
    bool firstRunQuestionOpen_ = false; // the question, or the failure before it, is showing
    QStringList refusalNote_;           // why the session did not end, while it shows
    QRect refusalNoteArea_;             // where it stands on the display Surface
    bool steppingNow_ = false;          // a fade step is under way: it draws the note last
    AccessibleFarewell* accessible_ = nullptr; // belongs to Image1
};

} // namespace duskell

// The program-wide state.
extern duskell::ProgramState Program;
