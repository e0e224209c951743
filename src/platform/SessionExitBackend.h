#pragma once
// What every way of ending the session offers: a one-line description of the exact request
// and the request itself. Internal to the platform library; SessionExit.h is the public side.
#include "platform/SessionExit.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

namespace duskell::sessionexit {

// The three ways a run can end; the ExitModeCode numbers map onto these.
enum class Action {
    LogOff,   // end the user's session
    ShutDown, // power the machine off
    Restart,  // reboot the machine
};

// The action for an ExitModeCode (0 log off, 1 shut down, 2 restart); none for other numbers.
std::optional<Action> actionForExitMode(int exitMode);

// "log off", "shut down", "restart": used in the lines we print.
QString actionVerb(Action action);

// The answer to a request.
struct Outcome {
    enum class Kind {
        Accepted,      // the desktop took the request and will end the session
        NoSuchService, // nobody owns the name, or the bus itself cannot be reached
        Refused,       // the service answered with an error of its own
        NotAuthorised, // the bus or PolicyKit denied us the right to ask
    };
    Kind kind = Kind::Accepted;
    QString reason; // the D-Bus error's text and name; empty when accepted

    bool accepted() const { return kind == Kind::Accepted; }
};

// "no such service", "refused", "not authorised" (empty for Accepted).
QString outcomeLabel(Outcome::Kind kind);

class Backend {
public:
    virtual ~Backend() = default;
    // Who is asked, for the lines we print: "systemd-logind", "the Xfce session manager" ...
    virtual QString name() const = 0;
    // The exact request for `action`, e.g.
    // "org.freedesktop.login1.Manager.PowerOff(interactive=false)".
    virtual QString describe(Action action) const = 0;
    // Sends the request and waits for the answer. Only called for actions the chooser gives
    // this back end.
    virtual Outcome call(Action action) = 0;
};

// One method call on `bus`, waiting for the answer; a D-Bus error is sorted into our kinds.
Outcome callAndWait(const QDBusConnection& bus, const QString& service, const QString& path,
                    const QString& interface, const QString& method,
                    const QVariantList& arguments = {});

// The answer of a back end asked for an action it does not offer; nothing is sent.
Outcome notOffered(Action action);

// Each back end lives in SessionExit_<suffix>.cpp.
std::unique_ptr<Backend> makeGnomeBackend();
std::unique_ptr<Backend> makeKdeBackend();
std::unique_ptr<Backend> makeXfceBackend();
std::unique_ptr<Backend> makeLogindBackend();

// The preview (SessionExit_dryrun.cpp): prints the request the live one would make now.
std::unique_ptr<SessionExit> makeDryRunSessionExit();

} // namespace duskell::sessionexit
