// An application of a real session, for the tests against real session managers: it registers
// over X session management (libSM, with the session's SESSION_MANAGER) as desktop
// applications do, and writes each message of the session manager as one line to its log.
//
//   xsmp_client --log FILE [--cancel] [--window-manager NAME]
//
// --cancel: when the session is about to end, it asks to interact (as an editor that asks
//   "Save changes?") and then cancels the end of the session, as a user who picks Cancel.
//   Otherwise it saves at once and agrees.
// --window-manager NAME: it also announces itself on the X display as the window manager NAME
//   (EWMH _NET_SUPPORTING_WM_CHECK and _NET_WM_NAME), which LXQt and MATE wait for at start.
//
// Log lines: "session-manager ADDRESS", "registered ID", "not registered REASON",
// "save-yourself shutdown=0|1 interact-style=N", "interact", "cancelled", "saved",
// "save-complete", "shutdown-cancelled", "die", "connection-lost".
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

FILE* logFile = nullptr;
bool cancelShutdown = false;

void say(const std::string& line) {
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

[[noreturn]] void leave(SmcConn connection, const char* why) {
    say(why);
    if (connection)
        SmcCloseConnection(connection, 0, nullptr);
    std::exit(0);
}

void interact(SmcConn connection, SmPointer) {
    say("interact");
    // The user picked Cancel in our "Save changes?": the session must go on.
    SmcInteractDone(connection, True);
    say("cancelled");
    SmcSaveYourselfDone(connection, True);
}

void saveYourself(SmcConn connection, SmPointer, int, Bool shutdown, int interactStyle, Bool) {
    say("save-yourself shutdown=" + std::to_string(shutdown ? 1 : 0) +
        " interact-style=" + std::to_string(interactStyle));
    if (cancelShutdown && shutdown && interactStyle != SmInteractStyleNone &&
        SmcInteractRequest(connection, SmDialogNormal, interact, nullptr))
        return;
    SmcSaveYourselfDone(connection, True);
    say("saved");
}

void die(SmcConn connection, SmPointer) {
    leave(connection, "die");
}

void saveComplete(SmcConn, SmPointer) {
    say("save-complete");
}

void shutdownCancelled(SmcConn, SmPointer) {
    say("shutdown-cancelled");
}

// The default handler ends the process with a message; a session manager that has gone is
// an ordinary end for us, seen as an error from IceProcessMessages.
void quietIoError(IceConn) {}

SmProp* property(const char* name, const char* type, std::initializer_list<std::string> values) {
    auto* prop = new SmProp{const_cast<char*>(name), const_cast<char*>(type), int(values.size()),
                            new SmPropValue[values.size()]};
    int i = 0;
    for (const std::string& value : values) {
        prop->vals[i].length = int(value.size());
        prop->vals[i].value = strdup(value.c_str());
        ++i;
    }
    return prop;
}

void describeClient(SmcConn connection, const char* program) {
    char restartNever = SmRestartNever;
    SmProp* props[] = {
        property(SmProgram, SmARRAY8, {program}),
        property(SmUserID, SmARRAY8, {std::to_string(getuid())}),
        property(SmRestartCommand, SmLISTofARRAY8, {program}),
        property(SmCloneCommand, SmLISTofARRAY8, {program}),
        property(SmProcessID, SmARRAY8, {std::to_string(getpid())}),
        property(SmRestartStyleHint, SmCARD8, {std::string(1, restartNever)}),
    };
    SmcSetProperties(connection, int(sizeof props / sizeof props[0]), props);
}

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// A window manager that announces itself and manages nothing: enough for a session manager
// that waits for one.
xcb_connection_t* announceWindowManager(const char* name) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        say("no display");
        std::exit(1);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t check = atom(x, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t wmName = atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
    for (xcb_window_t on : {screen->root, window})
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, on, check, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, wmName, utf8, 8,
                        uint32_t(std::strlen(name)), name);
    xcb_flush(x);
    return x;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const char* logPath = nullptr;
    const char* windowManager = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--log") && i + 1 < argc)
            logPath = argv[++i];
        else if (!std::strcmp(argv[i], "--window-manager") && i + 1 < argc)
            windowManager = argv[++i];
        else if (!std::strcmp(argv[i], "--cancel"))
            cancelShutdown = true;
        else {
            std::fputs("usage: xsmp_client --log FILE [--cancel] [--window-manager NAME]\n",
                       stderr);
            return 2;
        }
    }
    logFile = logPath ? std::fopen(logPath, "a") : nullptr;
    if (!logFile) {
        std::fprintf(stderr, "xsmp_client: cannot write the log %s\n", logPath ? logPath : "");
        return 2;
    }
    xcb_connection_t* x = windowManager ? announceWindowManager(windowManager) : nullptr;

    const char* address = std::getenv("SESSION_MANAGER");
    say(std::string("session-manager ") + (address ? address : ""));
    IceSetIOErrorHandler(quietIoError);
    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = saveYourself;
    callbacks.die.callback = die;
    callbacks.save_complete.callback = saveComplete;
    callbacks.shutdown_cancelled.callback = shutdownCancelled;
    // A session manager that started us hands us our client id here.
    char* previousId = std::getenv("DESKTOP_AUTOSTART_ID");
    char* id = nullptr;
    char error[256] = "";
    SmcConn connection =
        SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                          SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                              SmcShutdownCancelledProcMask,
                          &callbacks, previousId, &id, sizeof error, error);
    if (connection) {
        describeClient(connection, argv[0]);
        say(std::string("registered ") + id);
        std::free(id);
    } else {
        say(std::string("not registered ") + error);
    }

    pollfd fds[2];
    int count = 0;
    if (connection)
        fds[count++] = {IceConnectionNumber(SmcGetIceConnection(connection)), POLLIN, 0};
    if (x)
        fds[count++] = {xcb_get_file_descriptor(x), POLLIN, 0};
    if (count == 0)
        leave(nullptr, "nothing to wait for");
    for (;;) {
        if (::poll(fds, nfds_t(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            leave(connection, "poll failed");
        }
        if (connection && fds[0].revents) {
            if (IceProcessMessages(SmcGetIceConnection(connection), nullptr, nullptr) ==
                IceProcessMessagesIOError)
                leave(nullptr, "connection-lost");
        }
        if (x) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x))
                std::free(event);
            if (xcb_connection_has_error(x))
                leave(connection, "display-lost");
        }
    }
}
