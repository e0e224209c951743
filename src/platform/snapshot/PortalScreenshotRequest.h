#pragma once
// One request to the desktop's screenshot portal (org.freedesktop.portal.Screenshot): listens for
// its answer first, then asks, and waits for the answer, the end of the portal or the time
// limit, whichever comes first.
#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <chrono>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace duskell {

// GNOME Shell asks the desktop's questions itself, on a Request object of its own at the path
// of ours, and shows them only for the focused program.
extern const QString ShellPortalService;

class ScreenshotRequest : public QObject {
    Q_OBJECT

public:
    // How a request ended: with a picture, with an answer without one (`response` 1 or 2), or
    // with `failure` for the user.
    struct Outcome {
        QString uri;
        uint response = 0;
        QString failure;
    };

    // `question`: the desktop's question expected to come up while we wait, for the message
    // when nobody answers it.
    ScreenshotRequest(const QDBusConnection& bus, std::chrono::milliseconds timeLimit,
                      QString question = {});
    ~ScreenshotRequest() override;

    Outcome run();

private slots:
    void handleResponse(const QDBusMessage& message);

private:
    void handleReply(const QDBusPendingCallWatcher& watcher);
    void listenOn(const QString& path);
    void stopListening();
    void closeRequest();
    bool questionStillShown() const;
    void finish(const QString& failure);

    QDBusConnection bus_;
    std::chrono::milliseconds timeLimit_;
    QString question_;
    QEventLoop loop_;
    QString listeningOn_;
    bool done_ = false;
    Outcome outcome_;
};

} // namespace duskell
