// The table of session managers: which ones are tried in which order for an
// XDG_CURRENT_DESKTOP, and how an introspection is read. The calls themselves are checked
// end to end against stand-ins and the real session managers.
#include "platform/session/SessionExitDetection.h"
#include "platform/session/SessionManagers.h"
#include "platform/session/SwayTree.h"
#include "platform/session/WindowManagerExits.h"

#include <QTest>

using namespace duskell::sessionexit;

// Lets a table column hold a whole SessionTraits. The macro has to stand outside any namespace, so
// the type is written with its full name.
Q_DECLARE_METATYPE(duskell::sessionexit::SessionTraits)

namespace {

// Keeps the order and any duplicate of what candidates() returns, so one list comparison checks
// who is tried, in what order, and that nobody is tried twice.
QStringList whoIsTried(const QString& currentDesktop) {
    QStringList names;
    for (const SessionManager* manager : candidates(currentDesktop))
        names << QLatin1String(manager->who);
    return names;
}

// These must match each manager's who text letter for letter. The joint Cinnamon or MATE name is
// an entry of its own: a hint picks Cinnamon or MATE alone, the probe the joint one.
const QString Plasma = QStringLiteral("the KDE Plasma session manager");
const QString Xfce = QStringLiteral("the Xfce session manager");
const QString Lxqt = QStringLiteral("the LXQt session manager");
const QString Cinnamon = QStringLiteral("the Cinnamon session manager");
const QString Mate = QStringLiteral("the MATE session manager");
const QString CinnamonOrMate = QStringLiteral("the Cinnamon or MATE session manager");
const QString Gnome = QStringLiteral("the GNOME session manager");

} // namespace

// Each slot hands literal text or structs to the functions under test and looks at what they
// return, so no bus, session manager or compositor has to run. A slot whose name ends in _data
// fills the table for the slot named like it, which then runs once for each row.
class SessionManagersTest : public QObject {
    Q_OBJECT
private slots:
    void hintFirstThenTheProbeOrder_data() {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QStringList>("tried");
        const QStringList probe{Plasma, Xfce, Lxqt, CinnamonOrMate, Gnome};
        QTest::newRow("no hint") << QString() << probe;
        QTest::newRow("unknown desktop") << QStringLiteral("Hyprland") << probe;
        // The part "ubuntu" matches nothing and is passed over. GNOME moves from last to first and
        // is not repeated at its old place, so there are still five names.
        QTest::newRow("ubuntu:GNOME") << QStringLiteral("ubuntu:GNOME")
                                      << QStringList{Gnome, Plasma, Xfce, Lxqt, CinnamonOrMate};
        QTest::newRow("Budgie:GNOME") << QStringLiteral("Budgie:GNOME")
                                      << QStringList{Gnome, Plasma, Xfce, Lxqt, CinnamonOrMate};
        QTest::newRow("GNOME-Flashback:GNOME")
            << QStringLiteral("GNOME-Flashback:GNOME")
            << QStringList{Gnome, Plasma, Xfce, Lxqt, CinnamonOrMate};
        // The Cinnamon entry is not part of the probe order, so the hint adds a sixth name and the
        // joint entry keeps its place.
        QTest::newRow("X-Cinnamon")
            << QStringLiteral("X-Cinnamon")
            << QStringList{Cinnamon, Plasma, Xfce, Lxqt, CinnamonOrMate, Gnome};
        // Both parts are hints, taken from left to right: MATE is added in front, then Plasma,
        // which therefore drops out of the probe order behind it.
        QTest::newRow("MATE:KDE, in that order")
            << QStringLiteral("MATE:KDE")
            << QStringList{Mate, Plasma, Xfce, Lxqt, CinnamonOrMate, Gnome};
        // Blanks around a part are trimmed, the empty part between the two colons is skipped and
        // case is ignored. Two hints push Plasma from first to third.
        QTest::newRow("case and blanks") << QStringLiteral(" xfce ::lxqt")
                                         << QStringList{Xfce, Lxqt, Plasma, CinnamonOrMate, Gnome};
    }
    void hintFirstThenTheProbeOrder() {
        QFETCH(QString, currentDesktop);
        QFETCH(QStringList, tried);
        QCOMPARE(whoIsTried(currentDesktop), tried);
    }

    void logindNeverLogsOff() {
        // A null method is how a table entry says that it has no call for an action.
        QVERIFY(logind().logOff.method == nullptr);
        QCOMPARE(describeCall(logind(), duskell::ExitAction::ShutDown),
                 QStringLiteral("org.freedesktop.login1.Manager.PowerOff(interactive=false)"));
        // The message is only built here and its parts are read back; nothing is sent, so the test
        // cannot restart the machine.
        const QDBusMessage reboot = callMessage(logind(), duskell::ExitAction::Restart);
        QCOMPARE(reboot.member(), QStringLiteral("Reboot"));
        QCOMPARE(reboot.arguments(), QVariantList{false});
        // The comparison above would also accept an int 0, since QVariant compares numbers by
        // value; that would travel as "i" and not fit the method's signature.
        QCOMPARE(reboot.arguments().at(0).typeId(), QMetaType::Bool); // "b" on the bus
    }

    void introspectionMethodsOfOneInterfaceOnly() {
        // The names that must stay out: Introspect belongs to another interface, SessionOver is a
        // signal, Renderer a property, and Reboot sits in a child node, although under the same
        // interface name.
        const QString xml = QStringLiteral(
            "<node><interface name=\"org.freedesktop.DBus.Introspectable\">"
            "<method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>"
            "</interface><interface name=\"org.gnome.SessionManager\">"
            "<method name=\"Logout\"><arg name=\"mode\" type=\"u\" direction=\"in\"/>"
            "<annotation name=\"x\" value=\"y\"/></method>"
            "<signal name=\"SessionOver\"/><method name=\"RequestShutdown\"/>"
            "<property name=\"Renderer\" type=\"s\" access=\"read\"/></interface>"
            "<node name=\"Inhibitor1\"><interface name=\"org.gnome.SessionManager\">"
            "<method name=\"Reboot\"/></interface></node></node>");
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(introspectedMethods(xml, QStringLiteral("org.gnome.SessionManager")),
                 (QStringList{QStringLiteral("Logout"), QStringLiteral("RequestShutdown")}));
        // Broken XML gives an empty list, the same answer as an interface without methods.
        QCOMPARE(introspectedMethods(QStringLiteral("not xml <"), QStringLiteral("x")),
                 QStringList());
    }

    // Without a session manager the log off is the window manager's own; LXDE's lxsession
    // comes before the Openbox it runs, and only a process really named lxsession is signalled.
    void windowManagerExits_data() {
        // The rows fill SessionTraits by position: the _LXSESSION_PID text, the name of the
        // process with that pid, sway's socket, i3's socket, the window manager's name, the
        // desktop's name. A field added in between would shift the values after it.
        QTest::addColumn<SessionTraits>("traits");
        QTest::addColumn<QString>("exit"); // empty: no way to log off
        const QString openbox = QStringLiteral("Openbox");
        const QString i3 = QStringLiteral("i3");
        QTest::newRow("LXDE") << SessionTraits{QStringLiteral("4242"),
                                               QStringLiteral("lxsession"),
                                               {},
                                               {},
                                               openbox,
                                               {}}
                              << QStringLiteral("SIGTERM to lxsession (pid 4242)");
        // The pid now belongs to bash, so it is not signalled and the choice falls through to
        // Openbox.
        QTest::newRow("stale _LXSESSION_PID, Openbox")
            << SessionTraits{QStringLiteral("4242"), QStringLiteral("bash"), {}, {}, openbox, {}}
            << QStringLiteral("openbox --exit");
        QTest::newRow("_LXSESSION_PID not a number")
            << SessionTraits{QStringLiteral("1x"), QStringLiteral("lxsession"), {}, {}, {}, {}}
            << QString();
        // The number is valid and the name fits, yet pid 1, the init process, is never accepted as
        // a target.
        QTest::newRow("_LXSESSION_PID 1")
            << SessionTraits{QStringLiteral("1"), QStringLiteral("lxsession"), {}, {}, {}, {}}
            << QString();
        // Differs from the next row only in the desktop's name: under LXDE, Openbox's own exit is
        // not offered in place of the missing lxsession.
        QTest::newRow("LXDE without lxsession in sight")
            << SessionTraits{{}, {}, {}, {}, openbox, QStringLiteral("LXDE")} << QString();
        QTest::newRow("Openbox alone")
            << SessionTraits{{}, {}, {}, {}, openbox, {}} << QStringLiteral("openbox --exit");
        QTest::newRow("i3 by its name")
            << SessionTraits{{}, {}, {}, {}, i3, {}} << QStringLiteral("i3-msg exit");
        QTest::newRow("i3 by its socket")
            << SessionTraits{{}, {}, {}, QStringLiteral("/run/user/1000/i3/ipc"), {}, {}}
            << QStringLiteral("i3-msg exit");
        QTest::newRow("sway") << SessionTraits{{}, {}, QStringLiteral("/run/user/1000/sway.sock"),
                                               {}, {}, {}}
                              << QStringLiteral("swaymsg exit");
        QTest::newRow("an unknown window manager")
            << SessionTraits{{}, {}, {}, {}, QStringLiteral("wayfire"), {}} << QString();
        QTest::newRow("none") << SessionTraits{} << QString();
    }
    void windowManagerExits() {
        QFETCH(SessionTraits, traits);
        QFETCH(QString, exit);
        const std::optional<WindowManagerExit> found = findWindowManagerExit(traits);
        // No exit is compared as an empty string, the way the rows write it.
        QCOMPARE(found ? found->describe() : QString(), exit);
    }

    // sway's tree: every view, tiled or floating, in any workspace (the scratchpad too), with
    // its con_id; an Xwayland view brings its X window; ours are left out.
    void swayTreeViews() {
        // Con 6 has pid 0 and only groups its children, so it is no view itself. Con 11 has a null
        // app_id and takes its name from the window class; con 13 has an empty title, so its name
        // carries no brackets.
        const QByteArray tree = R"({"id": 1, "type": "root", "nodes": [
          {"id": 2, "type": "output", "name": "__i3", "nodes": [
            {"id": 3, "type": "workspace", "name": "__i3_scratch", "nodes": [],
             "floating_nodes": [{"id": 40, "type": "floating_con", "pid": 700,
                                 "app_id": "org.example.notes", "name": "todo", "nodes": []}]}]},
          {"id": 4, "type": "output", "name": "HEADLESS-1", "nodes": [
            {"id": 5, "type": "workspace", "name": "1", "nodes": [
              {"id": 6, "type": "con", "pid": 0, "nodes": [
                {"id": 10, "type": "con", "pid": 500, "app_id": "featherpad",
                 "name": "*notes.txt", "window": null, "nodes": []},
                {"id": 11, "type": "con", "pid": 501, "app_id": null, "window": 4194307,
                 "window_properties": {"class": "Mousepad"}, "name": "doc - Mousepad",
                 "nodes": []},
                {"id": 12, "type": "con", "pid": 999, "app_id": "duskell", "name": "Duskell",
                 "nodes": []}]}],
             "floating_nodes": [{"id": 13, "type": "floating_con", "pid": 502,
                                 "app_id": "featherpad", "name": "", "nodes": []}]}]}]})";
        // 999 stands for our own pid, which con 12 carries.
        const std::optional<QList<duskell::SessionWindow>> views = swayViews(tree, 999);
        QVERIFY(views);
        QStringList seen;
        // The name goes in last, because a later arg() would replace a "%1" that happened to be in
        // a title.
        for (const duskell::SessionWindow& view : *views)
            seen << QStringLiteral("%1 %2 %3 %4")
                        .arg(view.id)
                        .arg(view.pid)
                        .arg(view.x11Window)
                        .arg(view.name);
        // Document order, depth first, a workspace's tiled views before its floating ones: the
        // scratchpad's 40 comes first because its output does.
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("40 700 0 org.example.notes (\"todo\")"),
                           QStringLiteral("10 500 0 featherpad (\"*notes.txt\")"),
                           QStringLiteral("11 501 4194307 Mousepad (\"doc - Mousepad\")"),
                           QStringLiteral("13 502 0 featherpad"),
                       }));
        // Text that is no JSON, or a tree that does not start at the root, gives no list at all,
        // which a caller can tell from an empty one.
        QVERIFY(!swayViews("not json", 1));
        QVERIFY(!swayViews(R"({"type": "workspace"})", 1));
    }

    // sway's window events: which view opened or closed; ours and events of no view are none.
    void swayWindowEvents_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("expected"); // "change id pid name", or empty for none
        QTest::newRow("a question opens")
            << QByteArray(R"({"change": "new", "container": {"id": 14, "type": "floating_con",
                "pid": 500, "app_id": "featherpad", "name": "FeatherPad", "nodes": []}})")
            << QStringLiteral("new 14 500 featherpad (\"FeatherPad\")");
        QTest::newRow("a view closes")
            << QByteArray(R"({"change": "close", "container": {"id": 10, "type": "con",
                "pid": 500, "app_id": "featherpad", "name": "notes.txt", "nodes": []}})")
            << QStringLiteral("close 10 500 featherpad (\"notes.txt\")");
        // A change that is neither new nor close still names its view, but is reported as other.
        QTest::newRow("a title changes")
            << QByteArray(R"({"change": "title", "container": {"id": 10, "type": "con",
                "pid": 500, "app_id": "featherpad", "name": "*notes.txt", "nodes": []}})")
            << QStringLiteral("other 10 500 featherpad (\"*notes.txt\")");
        QTest::newRow("ours") << QByteArray(R"({"change": "new", "container": {"id": 12,
                "type": "con", "pid": 999, "app_id": "duskell", "nodes": []}})")
                              << QString();
        QTest::newRow("a split container, no view")
            << QByteArray(R"({"change": "new", "container": {"id": 6, "type": "con", "pid": 0,
                "nodes": []}})")
            << QString();
        QTest::newRow("no event") << QByteArray("[1, 2") << QString();
    }

    void swayWindowEvents() {
        QFETCH(QByteArray, event);
        QFETCH(QString, expected);
        const std::optional<SwayWindowEvent> read = swayWindowEvent(event, 999);
        QCOMPARE(read.has_value(), !expected.isEmpty());
        // The comparison above has shown that none was expected, and there is no view to read
        // below.
        if (!read)
            return;
        const char* change = read->change == SwayWindowEvent::Change::New     ? "new"
                             : read->change == SwayWindowEvent::Change::Close ? "close"
                                                                              : "other";
        QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                     .arg(QLatin1String(change))
                     .arg(read->view.id)
                     .arg(read->view.pid)
                     .arg(read->view.name),
                 expected);
    }
};

// Runs the slots without an application object, so the functions tested here must not depend on
// one or on an event loop.
QTEST_APPLESS_MAIN(SessionManagersTest)
#include "tst_sessionmanagers.moc"
