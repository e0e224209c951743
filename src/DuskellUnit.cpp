#include "DuskellUnit.h"

#include "core/BmpDecoder.h"
#include "core/BuiltInTexts.h"
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/MissingGlyphs.h"
#include "core/PictureAdvice.h"
#include "core/PictureFile.h"
#include "core/RefusalNote.h"
#include "core/RunPlan.h"
#include "core/Settings.h"
#include "core/SettingsLocation.h"
#include "core/Tunables.h"
#include "platform/display/KeepComposited.h"
#include "platform/display/WaylandOutputs.h"
#include "platform/session/SessionExit.h"
#include "platform/snapshot/ScreenGrabber.h"
#include "ui/AccessibleFarewell.h"
#include "ui/DuskellApplication.h"
#include "ui/RepaintTogether.h"
#include "ui/SurfacePainting.h"
#include "ui/SurfaceView.h"
#include "ui_DuskellForm.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

duskell::ProgramState Program;

namespace duskell {

namespace {

QScreen& primaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw std::runtime_error("No screen was found to show the farewell on.");
    return *screen;
}

// Dots per inch in device pixels, the resolution the Surfaces are drawn at.
double deviceDotsPerInch(const QScreen& screen) {
    return screen.logicalDotsPerInchY() * screenDeviceRatio(screen);
}

// The interface font, sized in device pixels like the Surface it is drawn on.
QFont interfaceFont(const QScreen& screen) {
    QFont font = QApplication::font();
    if (font.pixelSize() <= 0)
        font.setPixelSize(qRound(font.pointSizeF() * deviceDotsPerInch(screen) / 72.0));
    return font;
}

// Every screen but the primary one, in Qt's order.
QList<QScreen*> otherScreens() {
    QList<QScreen*> screens = QGuiApplication::screens();
    screens.removeAll(QGuiApplication::primaryScreen());
    return screens;
}

} // namespace

TDuskellForm::TDuskellForm(const FormServices& services, QWidget* parent)
    : QWidget(parent), Others(*this, services.platform), ui_(std::make_unique<Ui::TDuskellForm>()),
      services_(services) {
    ui_->setupUi(this);
    Image1 = ui_->Image1;
    accessible_ = new AccessibleFarewell(*Image1);
    pomTitle = ui_->pomTitle;
    pomReSatrt = ui_->pomReSatrt;
    pomClose = ui_->pomClose;
    pomFadeToBlack = ui_->pomFadeToBlack;
    pomQuitWin = ui_->pomQuitWin;
    pomLoadIni = ui_->pomLoadIni;
    pomSaveIni = ui_->pomSaveIni;

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_QuitOnClose);

    // Every command belongs to the window, so the shortcuts work with the menu closed; only
    // the visible ones are in the menu.
    addActions(
        {pomTitle, pomReSatrt, pomClose, pomFadeToBlack, pomQuitWin, pomLoadIni, pomSaveIni});
    // Ctrl+R and Ctrl+Z work from the window of every screen.
    for (QAction* command : actions())
        command->setShortcutContext(Qt::ApplicationShortcut);
    Pop = new QMenu(this);
    Pop->addActions({pomTitle, pomReSatrt, pomClose});

    commands_.connect(pomTitle, this, [this] { pomTitleClick(); });
    commands_.connect(pomReSatrt, this, [this] { pomReSatrtClick(); });
    commands_.connect(pomClose, this, [this] { pomCloseClick(); });
    commands_.connect(pomFadeToBlack, this, [this] { pomFadeToBlackClick(); });
    commands_.connect(pomQuitWin, this, [this] { pomQuitWinClick(); });
    commands_.connect(pomLoadIni, this, [this] { pomLoadIniClick(); });
    commands_.connect(pomSaveIni, this, [this] { pomSaveIniClick(); });
    connect(Pop, &QMenu::aboutToShow, this,
            [this] { CommandInvoker::runAtTop([this] { PopPopup(); }); });
    connect(Image1, &SurfaceView::clicked, this,
            [this] { CommandInvoker::runAtTop([this] { pomReSatrtClick(); }); });
    // The program's controls work from every screen.
    connect(&Others, &OtherScreens::menuRequested, this,
            [this](QPoint globalPos) { Pop->popup(globalPos); });
    connect(&Others, &OtherScreens::clicked, this,
            [this] { CommandInvoker::runAtTop([this] { pomReSatrtClick(); }); });
    connect(&Others, &OtherScreens::activated, this,
            [this] { CommandInvoker::runAtTop([this] { screenWindowActivated(); }); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(TickPeriod);
    // A coarse timer may drift by 5 %; the fade keeps a steady pace.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this,
            [this] { CommandInvoker::runAtTop([this] { Timer1Timer(); }); });

    try {
        FormCreate();
    } catch (const std::exception& failure) {
        creationFailed_ = true;
        DuskellApplication::showException(QString::fromUtf8(failure.what()));
        return;
    }
    // Remembered after each window has had its activation: there it is the one before.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* focus) { focusBefore_ = focus; });
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        CommandInvoker::runAtTop([this, screen] { screenAdded(screen); });
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        CommandInvoker::runAtTop([this, screen] { screenRemoved(screen); });
    });
}

TDuskellForm::~TDuskellForm() {
    FormDestroy();
}

void TDuskellForm::FormCreate() {
    invoke(pomLoadIni);

    plan_ = planRun(services_.arguments, {Program.Messages, Program.Pictures, Program.FirstRun, {}},
                    services_.ask);
    askPending_ = services_.ask;
    Program.ActiveMessage = plan_.message;
    Program.ActivePicture = plan_.settingsPicture;
    Program.ExitMode = exitModeCode(plan_.action); // the state keeps the number

    const Text& path = plan_.picturePath;
    const int loaded = LoadPicture(ImageHold, path);
    const bool useSnapshot = loaded != 1 || path.isEmpty();

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    QScreen& screen = primaryScreen();
    const QSize size = screenDeviceSize(screen);
    Program.ScreenWidth = size.width();
    Program.ScreenHeight = size.height();
    // The snapshot first, before any window of ours maps, so that neither one of them nor a
    // taskbar entry of ours can stand in it. The server copies while the windows are made.
    const QList<QScreen*> others = otherScreens();
    if (useSnapshot) {
        if (!services_.screenGrabber)
            throw std::runtime_error("No way to take a snapshot of the desktop is available.");
        services_.screenGrabber->freeze(QList<QScreen*>{&screen} + others);
    } else if (services_.screenGrabber) {
        services_.screenGrabber->noSnapshotNeeded();
    }
    for (QScreen* other : others)
        Others.add(other);
    showWindows(screen, useSnapshot);
    // Decoding the icon takes milliseconds that the frozen screens need not wait for; every
    // window of the program takes it up from here.
    QApplication::setWindowIcon(QIcon(QPixmap(QStringLiteral(":/icons/duskell-32.png"))));

    // Now the pixels, into our memory, and on the screens.
    composeScene(useSnapshot);
    repaintTogether(QList<RepaintArea>{{Image1, Image1->deviceRect()}} + Others.present());

    // The message font is the window's font, sized for the screen's resolution. Set once the
    // frozen screens are up: the font system's first use takes longer than mapping them.
    setFont(messageFont(messageFontPixelHeight(deviceDotsPerInch(screen)),
                        Program.ActiveMessage.text()));
    // Characters no installed font has, in the message or the question about to be asked,
    // would be empty boxes: say which package draws them.
    QStringList missing = charactersWithoutGlyph(Program.ActiveMessage.text(), font());
    if (plan_.askFirstRun)
        for (const QString& character :
             charactersWithoutGlyph(plan_.firstRunQuestion, QApplication::font()))
            if (!missing.contains(character))
                missing.append(character);
    if (const QString advice = missingFontAdvice(missing); !advice.isEmpty())
        std::fprintf(stderr, "duskell: %s\n", advice.toLocal8Bit().constData());

    // The window manager or compositor alone decides whether a new window becomes active, and
    // may not: one that prevents focus stealing, a Wayland compositor without a keyboard, or an
    // X server that drops a focus request older than another program's. Start the fade without
    // waiting for an activation that may never come; coming back to the window still resumes.
    QTimer::singleShot(0, this, [this] { CommandInvoker::runAtTop([this] { FormActivate(); }); });

    const auto patterns = loadPatterns();
    Brushes.assign(patterns.begin(), patterns.end());
}

void TDuskellForm::showWindows(QScreen& screen, bool showFrozen) {
    setScreen(&screen);
    setGeometry(screen.geometry());
    winId(); // made on the display, not yet shown
    Image1->settlePainting();
    keepComposited(*windowHandle(), services_.platform);
    const QList<QWindow*> windows = QList<QWindow*>{windowHandle()} + Others.prepare();
    // Whatever froze the screens before these windows existed stays until they are mapped.
    if (services_.screenGrabber)
        services_.screenGrabber->coveredBy(windows);
    // Each window maps showing its screen's frozen scene, before our memory holds a pixel of
    // it.
    if (showFrozen) {
        for (qsizetype i = 0; i < windows.size(); ++i)
            services_.screenGrabber->showUnder(i, *windows[i]);
    }
    // The other screens first, so that this window, shown last, is the active one.
    Others.show();
    showFullScreen();
    raise();
    activateWindow();
    // The view's layout (and telling the accessibility bridge about it) only once every
    // screen is covered.
    Image1->show();
    layout()->activate();
}

void TDuskellForm::composeScene(bool useSnapshot) {
    const int width = Program.ScreenWidth, height = Program.ScreenHeight;
    Surface& display = Image1->surface();
    if (useSnapshot) {
        QList<QImage> shots = services_.screenGrabber->takeImages();
        if (shots.size() != static_cast<qsizetype>(Others.size()) + 1)
            throw failureWithPictureAdvice(
                QStringLiteral("The snapshot of the desktop left out a screen."));
        // The snapshot's own pixels where it has the screen's size: no screen-sized copy more.
        display.placeOnBlack(QSize(width, height), shots.takeFirst());
        // Both show the frozen scene; they part when the first fade step draws on the working
        // Surface. Sharing until then keeps start-up to one picture per screen.
        ImageTmp.assign(display);
        // Each other screen's window takes its picture over; none is kept here.
        Others.setScenes(std::move(shots));
        return;
    }
    ImageTmp.setSize(width, height); // black: the border around the picture
    const int margin = ProgramState::PictureMargin;
    const QRect target(QPoint(margin, margin), QPoint(width - margin - 1, height - margin - 1));
    if (target.isValid())
        ImageTmp.stretchDraw(target, ImageHold);
    display.assign(ImageTmp);
    // The picture is for the primary screen; the others stay black.
}

void TDuskellForm::screenAdded(QScreen* screen) {
    if (!isVisible() || screen == this->screen())
        return;
    // A screen plugged in while the farewell runs has no frozen scene: it turns black.
    if (OtherScreenWindow* window = Others.add(screen))
        window->showOnScreen();
}

void TDuskellForm::screenRemoved(QScreen* screen) {
    Others.remove(screen);
}

int TDuskellForm::LoadPicture(QImage& bitmap, const Text& path) {
    if (path.isEmpty())
        return 1;
    // A picture type known by its content, under exactly this name (the path's own bytes).
    LoadedPicture picture = loadPictureFile(path);
    if (!picture.image) {
        // The frozen desktop stands in for it; say why the picture does not.
        std::fprintf(stderr,
                     "duskell: the picture \"%s\" is not shown: %s The desktop is shown "
                     "instead.\n",
                     path.constData(), picture.failure.toLocal8Bit().constData());
        return -1;
    }
    bitmap = std::move(*picture.image);
    return 1;
}

void TDuskellForm::FormActivate() {
    enableTimer();
}

void TDuskellForm::FormDestroy() {
    Brushes.clear();
}

void TDuskellForm::Timer1Timer() {
    // A resume while the first-run question (or its failure report) is open takes no step.
    if (firstRunQuestionOpen_)
        return;
    if (Program.FirstRun || askPending_)
        runFirstRunConfirmation();
    invoke(pomFadeToBlack);
}

void TDuskellForm::runFirstRunConfirmation() {
    disableTimer();
    const bool firstRun = std::exchange(Program.FirstRun, false);
    askPending_ = false;
    firstRunQuestionOpen_ = true;
    // Asked for with settings at hand (--ask), the question writes nothing.
    if (firstRun) {
        try {
            invoke(pomSaveIni);
        } catch (const std::exception& failure) {
            // The stub is only there to spare the next start the question; the question
            // itself is asked all the same.
            DuskellApplication::showException(QString::fromUtf8(failure.what()));
        }
    }

    QMessageBox box(QMessageBox::Warning, tr("Warning"), plan_.firstRunQuestion,
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    // Both buttons take the same role so they keep this order on every desktop; neither is a
    // cancel button, so Esc does not answer for the user.
    QPushButton* yes = box.addButton(tr("&Yes"), QMessageBox::ActionRole);
    box.addButton(tr("&Abort"), QMessageBox::ActionRole);
    box.setDefaultButton(yes);
    box.exec();
    firstRunQuestionOpen_ = false;
    if (box.clickedButton() == yes) {
        exitConfirmed_ = true;
        enableTimer();
    } else {
        close();
    }
}

void TDuskellForm::pomFadeToBlackClick() {
    const FadeStepPlan plan = planFadeStep(Program.FadeStep, Program.ActiveMessage.ticks());
    // A step after a refusal (the person resumed) asks again: the old note goes.
    takeRefusalNoteAway();
    steppingNow_ = true;
    const auto stepDone = qScopeGuard([this] { steppingNow_ = false; });
    QList<RepaintArea> others;
    QRect changed; // on the working Surface
    if (plan.phase == FadeStepPlan::Phase::Darken) {
        if (plan.pattern >= static_cast<int>(Brushes.size()))
            throw std::runtime_error("The darkening patterns are not loaded.");
        darken(ImageTmp, Brushes[plan.pattern]);
        others = Others.darken(Brushes[plan.pattern]);
        changed = ImageTmp.image().rect();
        Program.FadeStep = plan.nextFadeStep;
    } else {
        Program.FadeStep = plan.nextFadeStep;
        if (plan.requestExit) {
            disableTimer();
            invoke(pomQuitWin);
        }
        changed = messageStage_.show(ImageTmp, Program.ActiveMessage, plan.visibleTicks, font());
        accessible_->setMessage(Program.ActiveMessage, plan.visibleTicks);
        // The message is for the primary screen; every other one is black from now on.
        others = Others.blackOut();
    }
    // The display takes over what changed, and wherever the pause label stood.
    const QRect copied = changed.united(displayStale_);
    displayStale_ = QRect();
    Image1->surface().copyArea(copied, ImageTmp);
    repaintTogether(QList<RepaintArea>{{Image1, copied}} + others);
    // A refusal that came within this very step shows over what the step drew.
    if (!refusalNote_.isEmpty())
        drawRefusalNote();
}

void TDuskellForm::pomQuitWinClick() {
    // A run that found no readable settings asks for no session exit unless the first-run
    // question was answered Yes, whatever path led here.
    const bool allowed = !plan_.askFirstRun || exitConfirmed_;
    // Once the window has been closed (stopped by the user) no session exit is asked for, and
    // while the desktop is still handling a request no second one is sent.
    if (allowed && isVisible() && !exitPending_) {
        if (!services_.sessionExit)
            throw std::runtime_error("No way to end the session is available.");
        exitPending_ = true;
        // The answer comes later from the event loop (the window stays responsive meanwhile),
        // or never when the session ends first.
        services_.sessionExit->request(
            plan_.action,
            [window = QPointer<TDuskellForm>(this)](const ExitAnswer& answer) {
                if (!window)
                    return;
                // Once our windows made way for the applications' questions, the program ends
                // whatever the answer: the person is back at their work.
                if (window->madeWay_) {
                    window->exitPending_ = false;
                    window->close();
                    QCoreApplication::quit();
                    return;
                }
                window->exitAnswered(answer);
            },
            [window = QPointer<TDuskellForm>(this)] {
                if (!window)
                    return;
                window->madeWay_ = true;
                window->Others.close();
                window->hide();
            });
    }
    disableTimer();
}

void TDuskellForm::exitAnswered(const ExitAnswer& answer) {
    exitPending_ = false;
    if (answer.accepted) {
        close();
        return;
    }
    // Stopped meanwhile: nobody is there to read it.
    if (!isVisible())
        return;
    // The person at the screen learns why, and what to do, beside the line on standard error.
    refusalNote_ = refusalNoteLines(plan_.action, answer.refusal);
    if (!steppingNow_) // otherwise the step draws it once the display has taken its own
        drawRefusalNote();
    accessible_->setNote(refusalNote_.join(QLatin1Char('\n')));
}

void TDuskellForm::drawRefusalNote() {
    // Under the message's line and the room the Surface leaves for strokes past its cell,
    // never over it; the same room on the left as the message.
    const int messageLine = QFontMetrics(font()).height();
    const int messageBottom = MessageTop + messageLine + messageLine / 8 + 2;
    Surface& display = Image1->surface();
    display.setFont(interfaceFont(primaryScreen()));
    display.setFontColor(RefusalNoteColor);
    display.setBrushColor(qRgb(0, 0, 0));
    const QFontMetrics metrics(interfaceFont(primaryScreen()));
    const int width = display.width() - 2 * MessageLeft;
    QRect area;
    int top = messageBottom + RefusalNoteGap;
    for (const QString& line : std::as_const(refusalNote_)) {
        // A line wider than the screen ends in an ellipsis rather than mid-word at the edge.
        area |= display.textOut(MessageLeft, top, metrics.elidedText(line, Qt::ElideRight, width));
        top += metrics.lineSpacing();
    }
    refusalNoteArea_ = area;
    displayStale_ = displayStale_.united(area); // the next fade step takes it away
    Image1->present(area);
}

void TDuskellForm::takeRefusalNoteAway() {
    // Its pixels go with the step's copy to the display (displayStale_ holds them).
    refusalNote_.clear();
    refusalNoteArea_ = QRect();
    accessible_->setNote(QString());
}

void TDuskellForm::pomLoadIniClick() {
    const Settings settings = loadSettingsFile(services_.settingsPath);
    if (!settings.notice.isEmpty())
        std::fprintf(stderr, "duskell: %s\n", settings.notice.toLocal8Bit().constData());
    Program.Messages = settings.messages;
    Program.Pictures = settings.pictures;
    Program.FirstRun = settings.firstRun;
}

void TDuskellForm::pomSaveIniClick() {
    writeFirstRunStub(services_.stubPath);
}

void TDuskellForm::PopPopup() {
    disableTimer();
    Surface& display = Image1->surface();
    display.setFont(interfaceFont(primaryScreen()));
    display.setFontColor(PauseLabelColor);
    display.setBrushColor(PauseLabelBackground);
    const QRect labelArea = display.textOut(PauseLabelLeft, PauseLabelTop, texts::pauseLabel());
    displayStale_ = displayStale_.united(labelArea); // the next fade step takes it away
    Image1->present(labelArea);
}

void TDuskellForm::pomTitleClick() {
    QMessageBox box(QMessageBox::NoIcon, decodeCp932(texts::applicationTitle()), texts::aboutText(),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    enableTimer();
}

void TDuskellForm::pomReSatrtClick() {
    enableTimer();
}

void TDuskellForm::pomCloseClick() {
    close();
}

void TDuskellForm::enableTimer() {
    // QTimer::start() would restart the interval: an enabled timer is left as it is.
    if (!Timer1->isActive())
        Timer1->start();
}

void TDuskellForm::disableTimer() {
    Timer1->stop();
}

void TDuskellForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Coming over from the window of another screen is no switch back to the program: a
    // right click there moves the focus, and must not resume what its menu just paused.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        !Others.contains(focusBefore_))
        CommandInvoker::runAtTop([this] { FormActivate(); });
}

void TDuskellForm::screenWindowActivated() {
    // Only a switch from another program (or from no window at all) resumes; moving between
    // the program's own windows does not.
    const bool ours =
        Others.contains(focusBefore_) ||
        (focusBefore_ && (focusBefore_ == windowHandle() || focusBefore_ == Pop->windowHandle()));
    if (!ours)
        FormActivate();
}

void TDuskellForm::closeEvent(QCloseEvent* event) {
    // No tick may come between the window closing and the event loop ending: a stopped
    // farewell must never go on to end the session.
    Timer1->stop();
    Others.close();
    QWidget::closeEvent(event);
}

void TDuskellForm::contextMenuEvent(QContextMenuEvent* event) {
    Pop->popup(event->globalPos());
}

} // namespace duskell
