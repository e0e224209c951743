#pragma once
// What a screen reader finds of the farewell, whose message is only pixels: the message as far
// as it is revealed, and the note when the desktop did not end the session, which comes with
// an alert. Both are children of the view's accessible object.
//
// Nothing here starts Qt's accessibility bridge: every call does its work only when the bridge
// is already active (a screen reader listens), so the start-up is not kept waiting for it.
#include <QObject>
#include <QString>

class QWidget;

namespace duskell {

class AccessibleFarewell : public QObject {
    Q_OBJECT
public:
    // Belongs to `view`, whose accessible object lists the two texts.
    explicit AccessibleFarewell(QWidget& view);
    ~AccessibleFarewell() override;

    QString message() const { return message_; }
    QString note() const { return note_; }

    // The message as it stands now.
    void setMessage(const QString& shown);
    // The note appears (a screen reader hears it as an alert), or with an empty text goes.
    void setNote(const QString& note);

    // The one for `view`, if it has one.
    static AccessibleFarewell* of(const QObject* view);

private:
    QString message_;
    QString note_;
};

} // namespace duskell
