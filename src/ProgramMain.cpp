// The program, entered from the start-up front (front/main.cpp): reads our own options, opens
// the display, shows the screen window and runs the event loop.
#include "DuskellUnit.h"
#include "ProgramEntry.h"
#include "core/CommandLine.h"
#include "core/InterfaceLanguage.h"
#include "core/SettingsLocation.h"
#include "core/Tunables.h"
#include "platform/session/SessionExit.h"
#include "platform/snapshot/ScreenGrabberLoader.h"
#include "platform/snapshot/X11EarlyScreens.h"
#include "startup/BusCheck.h"
#include "startup/DisplayCheck.h"
#include "ui/DuskellApplication.h"
#include "ui/settings/SettingsWindow.h"

#include <cstdio>
#include <unistd.h>

namespace {

// The exit status, once the application object stands. On Wayland the process ends here:
// Qt 6.4's Wayland client can wait for ever while it closes its connection (its event thread
// waits for the compositor), and nothing of ours is left to do by now: the output is flushed,
// no file is open for writing, and no D-Bus answer still matters once the window is closed.
int finish(duskell::DisplayPlatform platform, int status) {
    if (platform == duskell::DisplayPlatform::Wayland) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}

} // namespace

int duskell_program_main(int argc, char** argv, duskell::x11::EarlyScreens* earlyScreens) {
    // The front has set up the standard descriptors and SIGPIPE already.
    std::unique_ptr<duskell::x11::EarlyScreens> early(earlyScreens);
    using namespace duskell;

    // The arguments exactly as the process got them: Qt takes some options out of its copy.
    QList<Text> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(Text(argv[i]));

    const Invocation invocation = parseInvocation(arguments);
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "duskell");

    // Found before anything else, so that --help and --settings-path name the very file a run
    // would read. A failure is only reported where the file is needed.
    SettingsLocation settings;
    QString settingsFailure;
    try {
        settings = currentSettingsLocation();
    } catch (const std::exception& failure) {
        settingsFailure = QString::fromLocal8Bit(failure.what());
    }

    switch (invocation.request) {
    case Invocation::Request::Help: {
        const QString file = settingsFailure.isEmpty()
                                 ? settingsLocationSummary(settings)
                                 : QStringLiteral("unknown: ") + settingsFailure;
        std::fputs(usageText(program, file).toLocal8Bit().constData(), stdout);
        return 0;
    }
    case Invocation::Request::SettingsPath:
        if (!settingsFailure.isEmpty() || settings.path.isEmpty()) {
            std::fprintf(stderr, "duskell: %s\n",
                         settingsFailure.isEmpty()
                             ? "no settings file can be named: there is no home folder; set "
                               "HOME or XDG_CONFIG_HOME."
                             : settingsFailure.toLocal8Bit().constData());
            return 1;
        }
        // The bytes as the file system has them, whatever their encoding.
        std::fwrite(settings.path.constData(), 1, static_cast<size_t>(settings.path.size()),
                    stdout);
        std::fputc('\n', stdout);
        return 0;
    case Invocation::Request::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case Invocation::Request::UsageError:
        std::fprintf(stderr, "%s\nTry '%s --help' for the usage. Nothing was done.\n",
                     invocation.error.toLocal8Bit().constData(), argv[0]);
        return 2;
    case Invocation::Request::Run:
    case Invocation::Request::Settings:
        break;
    }

    // Without a display Qt would abort; say what is wrong in one line instead.
    SessionDisplay display = sessionDisplay();
    if (!ensureDisplayCanOpen(display))
        return 1;

    // Both buses are reached off the main thread, beside the snapshot's head start, and waited
    // for with a limit before anything of ours or Qt's uses them (see BusCheck.h).
    BusCheck buses(BusAnswerLimit);

    // Qt sees only the program name, and the platform the session needs: every argument
    // means what Duskell says it means.
    QByteArray platformOption("-platform");
    QByteArray platform = display.qtPlatform;
    int qtArgc = platform.isEmpty() ? 1 : 3;
    char* qtArgv[] = {argv[0], platformOption.data(), platform.data(), nullptr};
    if (platform.isEmpty())
        qtArgv[1] = nullptr;
    // On X11 the front had the server copy the screens, and show the copies, before this
    // library loaded: the frozen screens wait for that copy no longer. A run that shows a
    // picture lets go of it unused.
    std::unique_ptr<SnapshotHeadStart> headStart;
    if (invocation.request == Invocation::Request::Run)
        headStart = beginSnapshot(display.platform, std::move(early));
    // A one-shot program, not a session client: with SESSION_MANAGER set Qt would register us
    // with the X session manager, which would then wait for us in its end-session phase after
    // we have gone (MATE waits 30 s), and nothing of ours can be saved or restored.
    QCoreApplication::setAttribute(Qt::AA_DisableSessionManager);
    // Settled before the application object: nothing of Qt's may reach a bus before then.
    buses.settle();
    DuskellApplication app(qtArgc, qtArgv);
    displayOpened(display);
    // The menu, the questions and the about box in the user's language; what goes to the
    // terminal stays English.
    useInterfaceLanguage(interfaceLanguageFromEnvironment());

    if (invocation.request == Invocation::Request::Settings) {
        if (!settingsFailure.isEmpty()) {
            DuskellApplication::showException(settingsFailure);
            return finish(display.platform, 1);
        }
        return finish(display.platform, runSettingsWindow(settings));
    }

    const auto grabber = loadScreenGrabber(display.platform, std::move(headStart));
    const auto sessionExit = makeSessionExit(invocation.dryRun);

    FormServices services;
    services.screenGrabber = grabber.get();
    services.sessionExit = sessionExit.get();
    services.arguments = invocation.positional;
    services.ask = invocation.ask;
    services.platform = display.platform;
    if (!settingsFailure.isEmpty()) {
        DuskellApplication::showException(settingsFailure);
        return finish(display.platform, 1);
    }
    services.settingsPath = settings.path;
    services.stubPath = settings.stubPath;

    // The one screen window lives here, for the whole run; nothing reaches it through a global.
    TDuskellForm DuskellForm(services);
    if (DuskellForm.creationFailed())
        return finish(display.platform,
                      1); // the farewell could not be prepared: end without touching the session
    app.exec();
    return finish(display.platform, 0);
}
