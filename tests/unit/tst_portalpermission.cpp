// The app id the screenshot portal gives us, and what its answers without a picture mean.
#include "platform/snapshot/PortalPermission.h"

#include <QTest>

using namespace duskell;

// Both tests feed plain values to functions of PortalPermission.h, so they need neither a running
// portal nor a particular desktop. Each row spells out one situation, and the slot without _data
// checks it.
class PortalPermissionTest : public QObject {
    Q_OBJECT

private slots:
    void appIdFromCgroup_data() {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("appId");
        // The "0::" line is the unified cgroup tree. The rows append the last path element, which
        // is where the app id stands.
        const QByteArray user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
        // The form is app, launcher, id and a number, separated by dashes. Launcher and number
        // have to go, leaving the id.
        QTest::newRow("GNOME's launcher") << user + "app-gnome-org.duskell.Duskell-4242.scope\n"
                                          << "org.duskell.Duskell";
        QTest::newRow("no launcher named") << user + "app-org.duskell.Duskell-17.scope\n"
                                           << "org.duskell.Duskell";
        // In a service the instance follows an @ instead of a dash, so a cut at the last dash
        // alone would leave "@3" on the id.
        QTest::newRow("a service with an instance")
            << user + "app-flatpak-org.duskell.Duskell@3.service\n"
            << "org.duskell.Duskell";
        // The doubled backslash puts a literal \x2d into the text, systemd's way to write a dash
        // inside a name part. Undone before the name is split, it would look like one more
        // separator and the id would lose its beginning.
        QTest::newRow("escaped dash in the id")
            << user + "app-gnome-org.my\\x2dapps.Duskell-9.scope\n"
            << "org.my-apps.Duskell";
        // No "app-" at the front, so there is no id to find; the expected result is an empty
        // string rather than a guess.
        QTest::newRow("terminal") << user + "vte-spawn-0c1f.scope\n" << QString();
        QTest::newRow("session scope")
            << QByteArray("0::/user.slice/session-2.scope\n") << QString();
        // An id needs at least three parts joined by dots. This name has one and the next row two,
        // though both are otherwise shaped like a launcher's scope.
        QTest::newRow("not an app id") << user + "app-gnome-duskell-12.scope\n" << QString();
        QTest::newRow("two parts are no app id") << user + "app-gnome-duskell.app-3.scope\n"
                                                 << QString();
        // With the older layout the named systemd line carries the unit. It has to be found behind
        // a controller's line and in spite of the unified line, which says just "/".
        QTest::newRow("controllers beside systemd's own tree")
            << QByteArray("4:memory:/\n1:name=systemd:/user.slice/user@0.service/app.slice/"
                          "app-gnome-org.duskell.Duskell-8.scope\n0::/\n")
            << "org.duskell.Duskell";
        // The unit name looks right but stands in the tree of the pids controller, which does not
        // count as systemd's own.
        QTest::newRow("a controller's tree only")
            << QByteArray("12:pids:/app-gnome-org.duskell.Duskell-1.scope\n") << QString();
        QTest::newRow("root cgroup") << QByteArray("0::/\n") << QString();
    }

    void appIdFromCgroup() {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, appId);
        QCOMPARE(portalAppIdFromCgroup(cgroup), appId);
    }

    void unsuccessfulAnswerSaysWhatHappened_data() {
        using enum ScreenshotPermission;
        // The column type has to match the streamed values exactly, hence the 2u and 1u in the
        // rows.
        QTest::addColumn<unsigned>("response");
        QTest::addColumn<ScreenshotPermission>("before");
        QTest::addColumn<ScreenshotPermission>("after");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("kde");
        QTest::addColumn<QString>("missingPictures");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("neverSays");
        const QString launcher = QStringLiteral("org.duskell.Duskell");
        // Unset before and Refused after means that the question was answered during this very
        // request, so the text must speak of Deny and not of an earlier answer.
        QTest::newRow("denied from the launcher")
            << 2u << Unset << Refused << launcher << false << QString()
            << QStringList{"\"Allow Duskell to Take Screenshots?\" was answered with Deny",
                           "screenshot true screenshot \"org.duskell.Duskell\" \"['yes']\""}
            << QStringList{"earlier", "cancelled"};
        // Without an app id the question names "Applications", and the command to undo the refusal
        // carries an empty id in quotes.
        QTest::newRow("denied from a terminal")
            << 2u << Unset << Refused << QString() << false << QString()
            << QStringList{"\"Allow Applications to Take Screenshots?\" was answered with Deny",
                           "screenshot true screenshot \"\" \"['yes']\""}
            << QStringList{"earlier"};
        // Response and final state are the same as in the first row. The state before the request
        // alone shows that the refusal is an old one.
        QTest::newRow("refused earlier")
            << 2u << Refused << Refused << launcher << false << QString()
            << QStringList{"does not allow Duskell (org.duskell.Duskell)", "answered earlier",
                           "\"org.duskell.Duskell\" \"['yes']\""}
            << QStringList{"Deny"};
        // The permission is still Allowed, so the failure must not be put down to the user or to
        // KDE.
        QTest::newRow("portal's other error")
            << 2u << Allowed << Allowed << launcher << false << QString()
            << QStringList{"gives no reason", "\"other error\""}
            << QStringList{"cancel", "Deny", "KDE"};
        // Response 1 usually means that the user cancelled, but on KDE it must be told as nobody
        // having been asked. With no missing folder given, KWin is named as the cause.
        QTest::newRow("KDE gives up: KWin")
            << 1u << Unknown << Unknown << QString() << true << QString()
            << QStringList{"nobody was asked", "KWin fails to hand the picture over"}
            << QStringList{"Pictures", "Deny"};
        // Same response, but a missing folder is given: the text names its path and leaves KWin
        // out.
        QTest::newRow("KDE gives up: no Pictures folder")
            << 1u << Unset << Unset << QString() << true << QStringLiteral("/home/u/Pictures")
            << QStringList{"nobody was asked", "/home/u/Pictures, which does not exist"}
            << QStringList{"KWin"};
        QTest::newRow("KDE's other error")
            << 2u << Unset << Unset << QString() << true << QString()
            << QStringList{"\"other error\"", "KWin"} << QStringList{"cancel", "Deny"};
    }

    void unsuccessfulAnswerSaysWhatHappened() {
        QFETCH(unsigned, response);
        QFETCH(ScreenshotPermission, before);
        QFETCH(ScreenshotPermission, after);
        QFETCH(QString, appId);
        QFETCH(bool, kde);
        QFETCH(QString, missingPictures);
        QFETCH(QStringList, says);
        QFETCH(QStringList, neverSays);
        // The values are matched to the fields by position, so their order here has to follow the
        // declaration of the struct.
        const QString text =
            describeUnsuccessfulAnswer({response, before, after, appId, kde, missingPictures});
        for (const QString& part : says)
            QVERIFY2(text.contains(part), qPrintable(text));
        // Ignoring case makes the ban wider than the demand above: "cancel" also rules out
        // "Cancelled", and "Deny" rules out "deny".
        for (const QString& part : neverSays)
            QVERIFY2(!text.contains(part, Qt::CaseInsensitive), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(PortalPermissionTest)
#include "tst_portalpermission.moc"
