#pragma once
// What a screen reader finds of the farewell, whose message is only pixels: the message as far
// as it is revealed, and the note when the desktop did not end the session, which comes with
// an alert. Both are children of the view's accessible object.
//
// Nothing here starts Qt's accessibility bridge: every call does its work only when the bridge
// is already active (a screen reader listens), so the start-up is not kept waiting for it.
#include "core/Farewell.h"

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

    // The message as far as it stands now: worked out when a reader asks, not at every step.
    QString message() const { return message_ ? message_->shown(ticks_) : QString(); }
    QString note() const { return note_; }

    // `ticks` message steps of `message` stand now; `message` outlives this object.
    void setMessage(const Farewell& message, int ticks);
    // The note appears (a screen reader hears it as an alert), or with an empty text goes.
    void setNote(const QString& note);

    // The one for `view`, if it has one.
    static AccessibleFarewell* of(const QObject* view);

private:
    const Farewell* message_ = nullptr;
    int ticks_ = 0;
    QString announced_; // the message as a reader last heard of it
    QString note_;
};

} // namespace duskell
