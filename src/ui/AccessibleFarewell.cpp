/*
 * Makes the pixel-drawn message and its note readable through Qt's accessibility interfaces. The
 * constructor installs a factory, which gives a widget owning an AccessibleFarewell a view
 * interface with one or two text children. Those interfaces hold no text themselves: a query goes
 * back through of() to the current message() or note(). setMessage() and setNote() store the new
 * state and, only while accessibility is active, send the events that tell a reader to ask again.
 */
#include "AccessibleFarewell.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace duskell {
namespace {

// One text of the farewell as a screen reader reads it. It has no object of its own: it reads
// its text from the farewell and lives in Qt's accessibility cache, as long as the view.
class FarewellText final : public QAccessibleInterface {
public:
    enum class Which { Message, Note };
    FarewellText(QWidget* view, Which which) : view_(view), which_(which) {}

    // Turns false once the widget or its AccessibleFarewell is gone, as of() then answers null.
    bool isValid() const override { return farewell() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        const AccessibleFarewell* shown = farewell();
        if (!shown || kind != QAccessible::Name)
            return {};
        return which_ == Which::Message ? shown->message() : shown->note();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Neither text knows where it is drawn, so both report the whole view, in screen coordinates.
    QRect rect() const override {
        return view_ ? QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()) : QRect();
    }
    QAccessible::Role role() const override {
        // An alert is what a screen reader speaks as soon as it appears.
        return which_ == Which::Message ? QAccessible::StaticText : QAccessible::AlertMessage;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        // An empty text counts as invisible too, so the note reads as hidden until setNote() gives
        // it words.
        state.invisible = !view_ || !view_->isVisible() || text(QAccessible::Name).isEmpty();
        return state;
    }

private:
    const AccessibleFarewell* farewell() const { return AccessibleFarewell::of(view_); }

    QPointer<QWidget> view_;
    Which which_;
};

// The view: the two texts are its children, the note only while it shows.
class FarewellView final : public QAccessibleWidget {
public:
    // Registering hands both texts to Qt's cache, which owns them from here on; the view keeps
    // only their ids.
    explicit FarewellView(QWidget* view)
        : QAccessibleWidget(view, QAccessible::Graphic),
          message_(QAccessible::registerAccessibleInterface(
              new FarewellText(view, FarewellText::Which::Message))),
          note_(QAccessible::registerAccessibleInterface(
              new FarewellText(view, FarewellText::Which::Note))) {}
    // The texts have no QObject whose end would clear them from the cache, so they must be deleted
    // here by id.
    ~FarewellView() override {
        QAccessible::deleteAccessibleInterface(message_);
        QAccessible::deleteAccessibleInterface(note_);
    }

    // The note stays registered even while empty and is merely left out of the count. child() and
    // indexOfChild() must use the same hasNote() test, or a reader would find a child that the
    // count denies.
    int childCount() const override { return hasNote() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::accessibleInterface(message_);
        if (index == 1 && hasNote())
            return QAccessible::accessibleInterface(note_);
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == QAccessible::accessibleInterface(message_))
            return 0;
        if (hasNote() && child == QAccessible::accessibleInterface(note_))
            return 1;
        return -1;
    }
    QString text(QAccessible::Text kind) const override {
        // The view is the message: a reader that only reads names hears it here too.
        const AccessibleFarewell* shown = AccessibleFarewell::of(object());
        if (kind == QAccessible::Name && shown)
            return shown->message();
        return QAccessibleWidget::text(kind);
    }

    QAccessibleInterface* noteText() const { return QAccessible::accessibleInterface(note_); }
    QAccessibleInterface* messageText() const { return QAccessible::accessibleInterface(message_); }

private:
    bool hasNote() const {
        const AccessibleFarewell* shown = AccessibleFarewell::of(object());
        return shown && !shown->note().isEmpty();
    }

    QAccessible::Id message_;
    QAccessible::Id note_;
};

// Qt may ask this about objects of other kinds, so anything but a widget with a farewell must get
// null.
QAccessibleInterface* farewellFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QWidget*>(object);
    if (view && AccessibleFarewell::of(view))
        return new FarewellView(view);
    return nullptr;
}

// Qt keeps the interface it first made for an object, so a view asked about before its farewell
// existed may have one of another type. The cast then gives null and the callers send nothing.
FarewellView* viewInterface(QObject* view) {
    return dynamic_cast<FarewellView*>(QAccessible::queryAccessibleInterface(view));
}

void send(QAccessibleInterface* about, QAccessible::Event type) {
    if (!about)
        return;
    // Built from the interface rather than a QObject, because the texts have no object to name.
    QAccessibleEvent event(about, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

AccessibleFarewell::AccessibleFarewell(QWidget& view) : QObject(&view) {
    // of() searches for this exact name, so the two literals must stay equal.
    setObjectName(QStringLiteral("AccessibleFarewell"));
    // Asked for the view's accessible object only once a screen reader looks.
    static const bool installed = [] {
        QAccessible::installFactory(farewellFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

AccessibleFarewell::~AccessibleFarewell() = default;

AccessibleFarewell* AccessibleFarewell::of(const QObject* view) {
    // Only direct children count, so a container is not taken for the view because a widget inside
    // it has a farewell.
    return view ? view->findChild<AccessibleFarewell*>(QStringLiteral("AccessibleFarewell"),
                                                       Qt::FindDirectChildrenOnly)
                : nullptr;
}

void AccessibleFarewell::setMessage(const Farewell& message, int ticks) {
    message_ = &message;
    ticks_ = ticks;
    // Leaves before the text is worked out. announced_ then lags behind, and the first call with a
    // reader active announces whatever stands by that time.
    if (!QAccessible::isActive())
        return;
    QString shown = this->message();
    if (shown == announced_)
        return; // a lone lead byte, or past the end: nothing new to hear
    announced_ = std::move(shown);
    if (FarewellView* view = viewInterface(parent())) {
        // Both interfaces give the message as their name, so a reader following either one hears
        // of the change.
        send(view->messageText(), QAccessible::NameChanged);
        send(view, QAccessible::NameChanged);
    }
}

// From empty to "A" sends created, name changed, show and alert; from "A" to "B" sends hide, name
// changed, show and alert; from "B" to empty sends only hide.
void AccessibleFarewell::setNote(const QString& note) {
    if (note == note_)
        return;
    const bool hadNote = !note_.isEmpty();
    // Must go out before note_ changes: once the note is empty, the view no longer lists it as a
    // child.
    if (hadNote && QAccessible::isActive())
        if (FarewellView* view = viewInterface(parent()))
            send(view->noteText(), QAccessible::ObjectHide);
    note_ = note;
    if (note_.isEmpty() || !QAccessible::isActive())
        return;
    if (FarewellView* view = viewInterface(parent())) {
        QAccessibleInterface* text = view->noteText();
        if (!hadNote)
            send(text, QAccessible::ObjectCreated); // the view has one child more
        send(text, QAccessible::NameChanged);
        send(text, QAccessible::ObjectShow); // "showing": a screen reader speaks an alert
        send(text, QAccessible::Alert);
    }
}

} // namespace duskell
