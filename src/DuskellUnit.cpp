#include "DuskellUnit.h"

#include "core/BmpDecoder.h"
#include "core/BuiltInTexts.h"
#include "core/CommandLine.h"
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/Settings.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionExit.h"
#include "ui/DuskellApplication.h"
#include "ui/SurfaceView.h"
#include "ui_DuskellForm.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <utility>

duskell::ProgramState Program;
duskell::TDuskellForm* DuskellForm = nullptr;

namespace duskell {

namespace {

constexpr int TimerInterval = 300; // ms between fade steps
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Red = 0xFFFF0000;

QScreen& primaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw std::runtime_error("No screen was found to show the farewell on.");
    return *screen;
}

// Dots per inch in device pixels, the resolution the Surfaces are drawn at.
double deviceDotsPerInch(const QScreen& screen) {
    return screen.logicalDotsPerInchY() * screen.devicePixelRatio();
}

} // namespace

TDuskellForm::TDuskellForm(const FormServices& services, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TDuskellForm>()), services_(services) {
    ui_->setupUi(this);
    Image1 = ui_->Image1;
    pomTitle = ui_->pomTitle;
    pomReSatrt = ui_->pomReSatrt;
    pomClose = ui_->pomClose;
    pomFadeToBlack = ui_->pomFadeToBlack;
    pomQuitWin = ui_->pomQuitWin;
    pomLoadIni = ui_->pomLoadIni;
    pomSaveIni = ui_->pomSaveIni;

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowIcon(QIcon(QStringLiteral(":/icons/duskell-32.png")));
    setAttribute(Qt::WA_QuitOnClose);

    // Every command belongs to the window, so the shortcuts work with the menu closed; only
    // the visible ones are in the menu.
    addActions(
        {pomTitle, pomReSatrt, pomClose, pomFadeToBlack, pomQuitWin, pomLoadIni, pomSaveIni});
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

    Timer1 = new QTimer(this);
    Timer1->setInterval(TimerInterval);
    // A coarse timer may drift by 5 %; the fade keeps a steady 300 ms pace.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this,
            [this] { CommandInvoker::runAtTop([this] { Timer1Timer(); }); });

    try {
        FormCreate();
    } catch (const std::exception& failure) {
        creationFailed_ = true;
        DuskellApplication::showException(QString::fromUtf8(failure.what()));
    }
}

TDuskellForm::~TDuskellForm() {
    FormDestroy();
}

void TDuskellForm::FormCreate() {
    invoke(pomLoadIni);

    const ModeChoice mode = modeChoice(modeArgument(services_.arguments));
    Program.ActiveMessage = Program.Messages[mode.slot];
    Program.ActivePicture = Program.Pictures[mode.slot];
    Program.ExitMode = exitModeCode(mode.action); // the state keeps the number

    const Text path = picturePath(services_.arguments, Program.ActivePicture);
    const int loaded = LoadPicture(ImageHold, path);
    const bool useSnapshot = loaded != 1 || path.isEmpty();

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    move(0, 0);

    QScreen& screen = primaryScreen();
    const qreal ratio = screen.devicePixelRatio();
    Program.ScreenWidth = qRound(screen.geometry().width() * ratio);
    Program.ScreenHeight = qRound(screen.geometry().height() * ratio);
    // The message font is the window's font, sized for the screen's resolution.
    setFont(messageFont(messageFontPixelHeight(deviceDotsPerInch(screen))));

    // The window is not mapped yet at this point, so neither it nor a taskbar entry of ours
    // can stand in the snapshot; there is nothing to hide first.
    composeScene(useSnapshot);

    Image1->show();
    setGeometry(screen.geometry());
    showFullScreen();
    raise();
    activateWindow();

    const auto patterns = loadPatterns();
    Brushes.assign(patterns.begin(), patterns.end());
}

void TDuskellForm::composeScene(bool useSnapshot) {
    const int width = Program.ScreenWidth, height = Program.ScreenHeight;
    Surface& display = Image1->surface();
    if (useSnapshot) {
        // Let the desktop repaint wherever our windows were before taking its picture.
        QCoreApplication::processEvents();
        if (!services_.screenGrabber)
            throw std::runtime_error("No way to take a snapshot of the desktop is available.");
        QImage shot = services_.screenGrabber->grab({&primaryScreen()}).value(0);
        if (shot.size() == QSize(width, height)) {
            display.assign(shot); // the snapshot's own pixels: no screen-sized copy more
        } else {
            Surface grabbed;
            grabbed.assign(shot);
            display.setSize(width, height);
            display.setCopyMode(CopyMode::SrcCopy);
            display.draw(0, 0, grabbed);
        }
        shot = QImage();
        // Both show the frozen scene; they part when the first fade step draws on the working
        // Surface. Sharing until then keeps start-up to two screen-sized pictures.
        ImageTmp.assign(display);
        return;
    }
    ImageTmp.setSize(width, height); // black: the border around the picture
    const int margin = ProgramState::PictureMargin;
    const QRect target(QPoint(margin, margin), QPoint(width - margin - 1, height - margin - 1));
    if (target.isValid())
        ImageTmp.stretchDraw(target, ImageHold);
    display.assign(ImageTmp);
}

int TDuskellForm::LoadPicture(QImage& bitmap, const Text& path) {
    if (path.isEmpty())
        return 1;
    // Only a Windows BMP by its content, under exactly this name (the path's own bytes).
    std::optional<QImage> picture = loadBmpFile(path);
    if (!picture)
        return -1;
    bitmap = std::move(*picture);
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
    if (Program.FirstRun)
        runFirstRunConfirmation();
    invoke(pomFadeToBlack);
}

void TDuskellForm::runFirstRunConfirmation() {
    disableTimer();
    Program.FirstRun = false;
    firstRunQuestionOpen_ = true;
    try {
        invoke(pomSaveIni);
    } catch (const std::exception& failure) {
        // The stub is only there to spare the next start the question; the question itself
        // is asked all the same.
        DuskellApplication::showException(QString::fromUtf8(failure.what()));
    }

    const Text question = texts::firstRunQuestion(modeArgument(services_.arguments));
    QMessageBox box(QMessageBox::Warning, tr("Warning"), decodeCp932(question),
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
    const FadeStepPlan plan =
        planFadeStep(Program.FadeStep, static_cast<int>(Program.ActiveMessage.size()));
    if (plan.phase == FadeStepPlan::Phase::Darken) {
        if (plan.pattern >= static_cast<int>(Brushes.size()))
            throw std::runtime_error("The darkening patterns are not loaded.");
        darken(ImageTmp, Brushes[plan.pattern]);
        Program.FadeStep = plan.nextFadeStep;
    } else {
        Program.FadeStep = plan.nextFadeStep;
        if (plan.requestExit) {
            disableTimer();
            invoke(pomQuitWin);
        }
        showMessage(ImageTmp, Program.ActiveMessage, plan.visibleBytes, font());
    }
    Surface& display = Image1->surface();
    display.setCopyMode(CopyMode::SrcCopy);
    display.draw(0, 0, ImageTmp);
    Image1->update();
}

void TDuskellForm::pomQuitWinClick() {
    const bool known = Program.ExitMode == ExitLogOff || Program.ExitMode == ExitShutDown ||
                       Program.ExitMode == ExitReboot;
    // A run that found no readable settings asks for no session exit unless the first-run
    // question was answered Yes, whatever path led here.
    const bool allowed = !settingsUnreadable_ || exitConfirmed_;
    // Once the window has been closed (stopped by the user) no session exit is asked for.
    if (known && allowed && isVisible()) {
        if (!services_.sessionExit)
            throw std::runtime_error("No way to end the session is available.");
        if (services_.sessionExit->request(Program.ExitMode))
            close();
    }
    disableTimer();
}

void TDuskellForm::pomLoadIniClick() {
    const Settings settings = loadSettingsFile(services_.settingsPath);
    Program.Messages = settings.messages;
    Program.Pictures = settings.pictures;
    Program.FirstRun = settings.firstRun;
    settingsUnreadable_ = settingsUnreadable_ || settings.firstRun;
}

void TDuskellForm::pomSaveIniClick() {
    writeSettingsStub(services_.settingsPath);
}

void TDuskellForm::PopPopup() {
    disableTimer();
    QScreen& screen = primaryScreen();
    // The interface font, sized in device pixels like the Surface it is drawn on.
    QFont label = QApplication::font();
    if (label.pixelSize() <= 0)
        label.setPixelSize(qRound(label.pointSizeF() * deviceDotsPerInch(screen) / 72.0));
    Surface& display = Image1->surface();
    display.setFont(label);
    display.setFontColor(Red);
    display.setBrushColor(White);
    display.textOut(10, 10, decodeCp932(texts::pauseLabel()));
    Image1->update();
}

void TDuskellForm::pomTitleClick() {
    QMessageBox box(QMessageBox::NoIcon, decodeCp932(texts::applicationTitle()),
                    decodeCp932(texts::aboutText()), QMessageBox::Ok, this);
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
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        CommandInvoker::runAtTop([this] { FormActivate(); });
}

void TDuskellForm::closeEvent(QCloseEvent* event) {
    // No tick may come between the window closing and the event loop ending: a stopped
    // farewell must never go on to end the session.
    Timer1->stop();
    QWidget::closeEvent(event);
}

void TDuskellForm::contextMenuEvent(QContextMenuEvent* event) {
    Pop->popup(event->globalPos());
}

} // namespace duskell
