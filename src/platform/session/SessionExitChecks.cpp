#include "platform/session/SessionExitChecks.h"

#include "platform/session/SessionExitCalls.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <memory>

namespace duskell::sessionexit {
namespace {

using Done = std::function<void(const CheckResult&)>;

// gnome-session's inhibitor flag for logging out; its Shutdown and Reboot end the session
// first, so the same flag holds them back.
constexpr quint32 InhibitLogout = 1;

CheckResult clear() {
    return {};
}

CheckResult heldBack(const QString& text, const SessionManager& reporter,
                     const QStringList& holders = {}) {
    return {CheckResult::Kind::HeldBack, text, QLatin1String(reporter.who), holders};
}

// An error of a question: a missing service or method means nothing to check.
CheckResult fromError(const QDBusMessage& reply, const QString& question) {
    const ErrorKind kind = errorKind(reply);
    if (kind == ErrorKind::NoSuchService || kind == ErrorKind::NotOffered)
        return clear();
    return {CheckResult::Kind::Failed,
            QStringLiteral("%1 failed: %2: %3").arg(question, errorLabel(kind), errorText(reply)),
            {},
            {}};
}

QDBusMessage query(const SessionManager& manager, const QString& path, const QString& interface,
                   const QString& method) {
    return QDBusMessage::createMethodCall(QLatin1String(manager.service), path, interface, method);
}

QString item(const QString& who, const QString& why) {
    const QString name = who.isEmpty() ? QStringLiteral("an application") : who;
    return why.isEmpty() ? name : QStringLiteral("%1 (\"%2\")").arg(name, why);
}

QString heldBackBy(const SessionManager& manager, const QStringList& items) {
    return QStringLiteral("%1 reports work that must not be cut short: %2; let them finish or "
                          "save the work, then resume to try again")
        .arg(QLatin1String(manager.who), items.join(QStringLiteral("; ")));
}

// GNOME, Cinnamon, MATE: IsInhibited(1), then each inhibitor's flags, app id and reason.
struct GnomeInhibitors {
    const SessionManager* manager;
    QList<QDBusObjectPath> paths;
    int next = 0;
    QStringList items;
    Done done;
};

void readNextInhibitor(const std::shared_ptr<GnomeInhibitors>& state) {
    const SessionManager& manager = *state->manager;
    if (state->next >= state->paths.size()) {
        // IsInhibited said yes: even when no inhibitor could be read, do not ask.
        if (state->items.isEmpty())
            state->items << QStringLiteral("an application");
        state->done(heldBack(heldBackBy(manager, state->items), manager, state->items));
        return;
    }
    const QString path = state->paths[state->next++].path();
    const QString interface = QStringLiteral("org.gnome.SessionManager.Inhibitor");
    callAsync(Bus::Session, query(manager, path, interface, QStringLiteral("GetFlags")),
              QueryTimeout, [state, path, interface](const QDBusMessage& flags) {
                  // An inhibitor gone meanwhile, or one of user switching or idleness only.
                  if (flags.type() != QDBusMessage::ReplyMessage ||
                      (flags.arguments().value(0).toUInt() & InhibitLogout) == 0) {
                      readNextInhibitor(state);
                      return;
                  }
                  const SessionManager& manager = *state->manager;
                  callAsync(
                      Bus::Session, query(manager, path, interface, QStringLiteral("GetAppId")),
                      QueryTimeout, [state, path, interface](const QDBusMessage& appId) {
                          callAsync(
                              Bus::Session,
                              query(*state->manager, path, interface, QStringLiteral("GetReason")),
                              QueryTimeout, [state, appId](const QDBusMessage& reason) {
                                  state->items << item(appId.arguments().value(0).toString(),
                                                       reason.arguments().value(0).toString());
                                  readNextInhibitor(state);
                              });
                      });
              });
}

void checkGnomeInhibitors(const SessionManager& manager, Done done) {
    QDBusMessage isInhibited =
        query(manager, QLatin1String(manager.path), QLatin1String(manager.interface),
              QStringLiteral("IsInhibited"));
    isInhibited << QVariant::fromValue(InhibitLogout);
    callAsync(Bus::Session, isInhibited, QueryTimeout,
              [&manager, done = std::move(done)](const QDBusMessage& reply) {
                  if (reply.type() != QDBusMessage::ReplyMessage) {
                      done(fromError(reply, QStringLiteral("IsInhibited(1)")));
                      return;
                  }
                  if (!reply.arguments().value(0).toBool()) {
                      done(clear());
                      return;
                  }
                  const QDBusMessage list =
                      query(manager, QLatin1String(manager.path), QLatin1String(manager.interface),
                            QStringLiteral("GetInhibitors"));
                  callAsync(Bus::Session, list, QueryTimeout,
                            [&manager, done](const QDBusMessage& inhibitors) {
                                auto state = std::make_shared<GnomeInhibitors>();
                                state->manager = &manager;
                                state->done = done;
                                if (inhibitors.type() == QDBusMessage::ReplyMessage)
                                    state->paths = qdbus_cast<QList<QDBusObjectPath>>(
                                        inhibitors.arguments().value(0));
                                readNextInhibitor(state);
                            });
              });
}

// Xfce: CanShutdown / CanRestart answer false where the session manager cannot do it now.
void checkXfce(const SessionManager& manager, ExitAction action, Done done) {
    if (action == ExitAction::LogOff) {
        done(clear());
        return;
    }
    const QString method = action == ExitAction::ShutDown ? QStringLiteral("CanShutdown")
                                                          : QStringLiteral("CanRestart");
    callAsync(Bus::Session,
              query(manager, QLatin1String(manager.path), QLatin1String(manager.interface), method),
              QueryTimeout,
              [&manager, action, method, done = std::move(done)](const QDBusMessage& reply) {
                  if (reply.type() != QDBusMessage::ReplyMessage)
                      done(fromError(reply, method + QStringLiteral("()")));
                  else if (!reply.arguments().value(0).toBool())
                      done(heldBack(QStringLiteral("%1 answers that it cannot %2 now (%3.%4() "
                                                   "is false); resume to try again later")
                                        .arg(QLatin1String(manager.who),
                                             QLatin1String(exitActionVerb(action)),
                                             QLatin1String(manager.interface), method),
                                    manager));
                  else
                      done(clear());
              });
}

// logind: "block" inhibitors of "shutdown", a package upgrade for instance. Our own request
// with interactive false would be refused anyway, and a session manager would end the session
// first and only then be refused: this names who holds it back before anything is asked.
// Without logind on the system bus there is nothing to check.
void checkLogind(Done done) {
    const SessionManager& manager = logind();
    callAsync(Bus::System,
              query(manager, QLatin1String(manager.path), QLatin1String(manager.interface),
                    QStringLiteral("ListInhibitors")),
              QueryTimeout, [&manager, done = std::move(done)](const QDBusMessage& reply) {
                  if (reply.type() != QDBusMessage::ReplyMessage) {
                      done(fromError(reply, QStringLiteral("systemd-logind's ListInhibitors()")));
                      return;
                  }
                  QStringList items;
                  const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
                  list.beginArray();
                  while (!list.atEnd()) {
                      QString what, who, why, mode;
                      quint32 uid = 0, pid = 0;
                      list.beginStructure();
                      list >> what >> who >> why >> mode >> uid >> pid;
                      list.endStructure();
                      if (mode == QLatin1String("block") &&
                          what.split(QLatin1Char(':')).contains(QLatin1String("shutdown")))
                          items << item(who, why);
                  }
                  list.endArray();
                  done(items.isEmpty() ? clear()
                                       : heldBack(heldBackBy(manager, items), manager, items));
              });
}

// The questions of the session manager's own record.
void checkOwn(const SessionManager& manager, ExitAction action, Done done) {
    switch (manager.check) {
    case Check::None:
        done(clear());
        return;
    case Check::GnomeInhibitors:
        checkGnomeInhibitors(manager, std::move(done));
        return;
    case Check::XfceCan:
        checkXfce(manager, action, std::move(done));
        return;
    case Check::LogindInhibitors:
        checkLogind(std::move(done));
        return;
    }
    done(clear());
}

} // namespace

void checkBeforeAsking(const SessionManager& manager, ExitAction action, Done done) {
    // No session manager looks at logind's block inhibitors before it ends the session: it
    // asks logind to power off only afterwards, is refused, and the session is lost while the
    // machine stays on. So logind is asked too, whoever carries out the request, after the
    // session manager's own questions: those name the application itself where logind would
    // only name the session manager that holds a block for it. A log off is not held back by
    // a shutdown block.
    checkOwn(manager, action, [&manager, action, done = std::move(done)](const CheckResult& own) {
        if (own.kind != CheckResult::Kind::Clear || action == ExitAction::LogOff ||
            manager.check == Check::LogindInhibitors)
            done(own);
        else
            checkLogind(done);
    });
}

} // namespace duskell::sessionexit
