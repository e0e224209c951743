#pragma once
// The session exit as data: one record per desktop session manager (how to find it, where to
// send the request, the method and arguments for each action, what to ask first), and the
// order in which they are looked for. Internal to the platform library.
#include "core/ExitAction.h"

#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <vector>

namespace duskell::sessionexit {

enum class Bus {
    Session, // the user's session bus: the desktop's own session manager
    System,  // the system bus: systemd-logind
};

// One argument of a request, with its D-Bus type.
struct Argument {
    enum class Type {
        Boolean, // "b"
        Uint32,  // "u"
    };
    const char* name; // as the published interface names it, for the lines we print
    Type type;
    unsigned value; // 0 or 1 for a boolean
};

// The method for one action; a null `method` means this desktop is never asked for it.
struct Call {
    const char* method = nullptr;
    std::vector<Argument> arguments;
};

// What is asked before the request, so that unsaved work or an operation that must not be cut
// short holds it back instead of being lost.
enum class Check {
    None,             // the session manager asks its applications itself, and has no query
    GnomeInhibitors,  // IsInhibited(1); each inhibitor's GetFlags, GetAppId and GetReason
    XfceCan,          // CanShutdown / CanRestart
    LogindInhibitors, // ListInhibitors: "block" inhibitors of "shutdown"
};

// A row of the table, written with designated initializers; what a row leaves out takes the
// value below.
struct SessionManager {
    const char* who = nullptr;         // for the lines we print: "the Xfce session manager"
    QStringList desktops = {};         // XDG_CURRENT_DESKTOP entries that name this desktop
    bool probed = false;               // looked for when XDG_CURRENT_DESKTOP names none that runs
    const char* owner = nullptr;       // a name on the session bus only this session manager owns
    const char* needsMethod = nullptr; // a method its interface must offer (introspected)
    const char* lacksMethod = nullptr; // a method its interface must not offer
    Bus bus = Bus::Session;
    const char* service = nullptr;
    const char* path = nullptr;
    const char* interface = nullptr;
    Call logOff = {}, shutDown = {}, restart = {}; // an action left out is never asked of this one
    Check check = Check::None;

    const Call& call(ExitAction action) const;
};

// systemd-logind: shut down and restart where no session manager is found. Never log off.
const SessionManager& logind();

// The session managers to try, in order: those that `currentDesktop` (XDG_CURRENT_DESKTOP, a
// colon-separated list) names, in its order, then the probed ones. Each appears once.
std::vector<const SessionManager*> candidates(const QString& currentDesktop);

// The exact request, as the lines we print show it:
// "org.xfce.Session.Manager.Logout(show_dialog=false, allow_save=true)".
QString describeCall(const SessionManager& manager, ExitAction action);

// The request itself, built from the same record as its description.
QDBusMessage callMessage(const SessionManager& manager, ExitAction action);

} // namespace duskell::sessionexit
