// The table of desktop session managers. Every name and signature below is checked against
// the published D-Bus interface file cited beside its record.
#include "platform/session/SessionManagers.h"

#include <QVariant>
#include <algorithm>

namespace duskell::sessionexit {
namespace {

using Type = Argument::Type;

// No confirmation dialog, and never the force flag (2), which ignores inhibitors.
const Argument LogoutWithoutDialog{"mode", Type::Uint32, 1};
// Xfce: running programs get the chance to save their state (and to refuse); no dialog.
const Argument AllowSave{"allow_save", Type::Boolean, 1};
const Argument NoDialog{"show_dialog", Type::Boolean, 0};
// logind: PolicyKit must not pop up a password prompt; where one would be needed logind
// answers with an error instead. Blocking inhibitors are honoured either way.
const Argument NotInteractive{"interactive", Type::Boolean, 0};

// Cinnamon and MATE keep GNOME's name, path and interface, and add RequestShutdown and
// RequestReboot, which end the session without a dialog (their Shutdown opens one).
// cinnamon-session: linuxmint/cinnamon-session, cinnamon-session/org.gnome.SessionManager.xml
// mate-session-manager: mate-desktop/mate-session-manager,
// mate-session/org.gnome.SessionManager.xml Logout(u mode), RequestShutdown(), RequestReboot(),
// IsInhibited(u) -> b, GetInhibitors() -> ao.
SessionManager gnomeCompatible(const char* who, QStringList desktops, bool probed) {
    return {.who = who,
            .desktops = std::move(desktops),
            .probed = probed,
            .owner = "org.gnome.SessionManager",
            .needsMethod = "RequestShutdown",
            .service = "org.gnome.SessionManager",
            .path = "/org/gnome/SessionManager",
            .interface = "org.gnome.SessionManager",
            .logOff = {"Logout", {LogoutWithoutDialog}},
            .shutDown = {"RequestShutdown", {}},
            .restart = {"RequestReboot", {}},
            .check = Check::GnomeInhibitors};
}

// The probe order, used when XDG_CURRENT_DESKTOP names no session manager that runs: first the
// session managers that own a name of their own (Plasma, Xfce, LXQt), then those that share
// org.gnome.SessionManager and differ only in their interface, which needs an introspection.
const std::vector<SessionManager> Table = {
    // KDE Plasma 5.19 and later. ksmserver runs for the whole session; org.kde.Shutdown is
    // started on demand through its D-Bus .service file (a running owner of that name means an
    // exit is already under way), so the bus may start it. It asks every application to close
    // (ksmserver's closeSession) and only then ends the session, powers off or reboots.
    // Never org.kde.LogoutPrompt, which shows a dialog.
    // KDE/plasma-workspace, startkde/plasma-shutdown/org.kde.Shutdown.xml:
    //   logout(), logoutAndShutdown(), logoutAndReboot()
    // (org.kde.ksmserver: ksmserver/org.kde.KSMServerInterface.xml, called by plasma-shutdown.)
    {.who = "the KDE Plasma session manager",
     .desktops = {QStringLiteral("KDE")},
     .probed = true,
     .owner = "org.kde.ksmserver",
     .service = "org.kde.Shutdown",
     .path = "/Shutdown",
     .interface = "org.kde.Shutdown",
     .logOff = {"logout", {}},
     .shutDown = {"logoutAndShutdown", {}},
     .restart = {"logoutAndReboot", {}},
     .check = Check::None},
    // Xfce. xfce-mirror/xfce4-session, xfce4-session/xfsm-manager-dbus.xml:
    //   Logout(b show_dialog, b allow_save), Shutdown(b allow_save), Restart(b allow_save),
    //   CanShutdown() -> b, CanRestart() -> b
    {.who = "the Xfce session manager",
     .desktops = {QStringLiteral("XFCE")},
     .probed = true,
     .owner = "org.xfce.SessionManager",
     .service = "org.xfce.SessionManager",
     .path = "/org/xfce/SessionManager",
     .interface = "org.xfce.Session.Manager",
     .logOff = {"Logout", {NoDialog, AllowSave}},
     .shutDown = {"Shutdown", {AllowSave}},
     .restart = {"Restart", {AllowSave}},
     .check = Check::XfceCan},
    // LXQt. lxqt/lxqt-session, lxqt-session/src/sessiondbusadaptor.h (interface
    // "org.lxqt.session", registered at /LXQtSession): logout(), powerOff(), reboot(), all
    // Q_NOREPLY: no answer ever comes, which is not a failure.
    {.who = "the LXQt session manager",
     .desktops = {QStringLiteral("LXQt")},
     .probed = true,
     .owner = "org.lxqt.session",
     .service = "org.lxqt.session",
     .path = "/LXQtSession",
     .interface = "org.lxqt.session",
     .logOff = {"logout", {}},
     .shutDown = {"powerOff", {}},
     .restart = {"reboot", {}},
     .check = Check::None},
    // Found by XDG_CURRENT_DESKTOP only: the probe cannot tell these two apart.
    gnomeCompatible("the Cinnamon session manager",
                    {QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon")}, false),
    gnomeCompatible("the MATE session manager", {QStringLiteral("MATE")}, false),
    gnomeCompatible("the Cinnamon or MATE session manager", {}, true),
    // GNOME, and the desktops that run gnome-session (Budgie, GNOME Flashback, GNOME Classic).
    // Shutdown() and Reboot() run gnome-session's whole end of session (applications are
    // asked, inhibitors are honoured) and then ask logind themselves; GNOME Shell may show its
    // own confirmation first, as for its own power-off button.
    // GNOME/gnome-session, gnome-session/org.gnome.SessionManager.xml:
    //   Logout(u mode), Shutdown(), Reboot(), IsInhibited(u flags) -> b, GetInhibitors() -> ao
    // gnome-session/org.gnome.SessionManager.Inhibitor.xml: GetAppId() -> s, GetReason() -> s,
    //   GetFlags() -> u
    {.who = "the GNOME session manager",
     .desktops = {QStringLiteral("GNOME"), QStringLiteral("GNOME-Flashback"),
                  QStringLiteral("GNOME-Classic"), QStringLiteral("Budgie")},
     .probed = true,
     .owner = "org.gnome.SessionManager",
     .lacksMethod = "RequestShutdown",
     .service = "org.gnome.SessionManager",
     .path = "/org/gnome/SessionManager",
     .interface = "org.gnome.SessionManager",
     .logOff = {"Logout", {LogoutWithoutDialog}},
     .shutDown = {"Shutdown", {}},
     .restart = {"Reboot", {}},
     .check = Check::GnomeInhibitors},
};

// systemd/systemd, man/org.freedesktop.login1.xml: PowerOff(in b interactive),
// Reboot(in b interactive), ListInhibitors(out a(ssssuu) inhibitors). Never the *WithFlags
// variants, Terminate* or Kill*: logind could only log off by terminating the session, which
// would throw away the user's unsaved work, so it has no log off.
const SessionManager Logind = {.who = "systemd-logind",
                               .bus = Bus::System,
                               .service = "org.freedesktop.login1",
                               .path = "/org/freedesktop/login1",
                               .interface = "org.freedesktop.login1.Manager",
                               .shutDown = {"PowerOff", {NotInteractive}},
                               .restart = {"Reboot", {NotInteractive}},
                               .check = Check::LogindInhibitors};

QVariant toVariant(const Argument& argument) {
    if (argument.type == Type::Boolean)
        return QVariant(argument.value != 0);
    return QVariant::fromValue(quint32(argument.value));
}

QString toText(const Argument& argument) {
    if (argument.type == Type::Boolean)
        return argument.value != 0 ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(argument.value);
}

} // namespace

const Call& SessionManager::call(ExitAction action) const {
    switch (action) {
    case ExitAction::LogOff:
        return logOff;
    case ExitAction::ShutDown:
        return shutDown;
    case ExitAction::Restart:
        return restart;
    }
    return shutDown;
}

const SessionManager& logind() {
    return Logind;
}

std::vector<const SessionManager*> candidates(const QString& currentDesktop) {
    std::vector<const SessionManager*> result;
    const auto add = [&result](const SessionManager& manager) {
        if (std::find(result.begin(), result.end(), &manager) == result.end())
            result.push_back(&manager);
    };
    for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const SessionManager& manager : Table) {
            if (manager.desktops.contains(desktop.trimmed(), Qt::CaseInsensitive))
                add(manager);
        }
    }
    for (const SessionManager& manager : Table) {
        if (manager.probed)
            add(manager);
    }
    return result;
}

QString describeCall(const SessionManager& manager, ExitAction action) {
    const Call& call = manager.call(action);
    QStringList arguments;
    for (const Argument& argument : call.arguments)
        arguments << QStringLiteral("%1=%2").arg(QLatin1String(argument.name), toText(argument));
    return QStringLiteral("%1.%2(%3)")
        .arg(QLatin1String(manager.interface), QLatin1String(call.method),
             arguments.join(QStringLiteral(", ")));
}

QDBusMessage callMessage(const SessionManager& manager, ExitAction action) {
    const Call& call = manager.call(action);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QLatin1String(manager.service), QLatin1String(manager.path),
        QLatin1String(manager.interface), QLatin1String(call.method));
    QVariantList arguments;
    for (const Argument& argument : call.arguments)
        arguments << toVariant(argument);
    message.setArguments(arguments);
    // org.kde.Shutdown is started on demand; the others run already, where this is harmless.
    message.setAutoStartService(true);
    return message;
}

} // namespace duskell::sessionexit
