#pragma once
// Why the desktop did not end the session: what the screen tells the person, beside the line
// on standard error.
#include <QString>
#include <QStringList>

namespace duskell {

struct ExitRefusal {
    enum class Kind {
        HeldBack,  // work that must not be cut short: `reporter` names each of `holders`
        CannotNow, // `reporter` answers that it cannot do it now
        Failed,    // the request, or a question before it, failed: `detail` says how
        NoWay,     // no way to end the session is known on this desktop: `detail` says why
    };
    Kind kind = Kind::Failed;
    QString reporter;    // who says so: "systemd-logind", "GNOME's session manager", ...
    QStringList holders; // HeldBack: each holder with its reason, as standard error names it
    QString detail;      // Failed, NoWay: the account standard error gives
};

} // namespace duskell
