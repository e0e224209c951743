/*
 * Builds the note as a list of lines: a headline for the action, then what the kind of refusal
 * calls for, then a closing hint that is added whatever the kind. The program's own sentences are
 * translated when the note is built, while the holders' names and the failure detail go in as they
 * were received.
 */
#include "RefusalNote.h"

#include "Tunables.h"

#include <QCoreApplication>

namespace duskell {
namespace {

// QT_TRANSLATE_NOOP only marks a literal for the translation tools and leaves it unchanged; the
// look-up happens here. The context "Duskell" must be the same in both places, or the translation
// is not found.
QString text(const char* source) {
    return QCoreApplication::translate("Duskell", source);
}

// Each action and outcome is a sentence of its own: languages do not build them alike.
QString headline(ExitAction action, bool heldBack) {
    switch (action) {
    case ExitAction::LogOff:
        return heldBack ? text(QT_TRANSLATE_NOOP("Duskell", "Log off was held back"))
                        : text(QT_TRANSLATE_NOOP("Duskell", "Log off failed"));
    case ExitAction::Restart:
        return heldBack ? text(QT_TRANSLATE_NOOP("Duskell", "Restart was held back"))
                        : text(QT_TRANSLATE_NOOP("Duskell", "Restart failed"));
    // Leaves the switch for the return below it, so the function has a result for any value of
    // `action`.
    case ExitAction::ShutDown:
        break;
    }
    return heldBack ? text(QT_TRANSLATE_NOOP("Duskell", "Shut down was held back"))
                    : text(QT_TRANSLATE_NOOP("Duskell", "Shut down failed"));
}

} // namespace

QStringList refusalNoteLines(ExitAction action, const ExitRefusal& refusal) {
    using Kind = ExitRefusal::Kind;
    // CannotNow counts as held back, so its headline does not say that the action failed; Failed
    // and NoWay do say so.
    const bool heldBack = refusal.kind == Kind::HeldBack || refusal.kind == Kind::CannotNow;
    QStringList lines{headline(action, heldBack)};
    switch (refusal.kind) {
    case Kind::HeldBack: {
        // The reporter is put in after translation, so a language can place %1 wherever its
        // sentence needs it.
        lines << text(QT_TRANSLATE_NOOP("Duskell",
                                        "Work that must not be cut short, reported by %1:"))
                     .arg(refusal.reporter);
        // Caps the names so that the note stays short. With a cap of 3, five holders would give
        // three names and "and 2 more"; exactly three would give no extra line.
        const qsizetype named = qMin<qsizetype>(refusal.holders.size(), RefusalNoteHolders);
        lines << refusal.holders.mid(0, named);
        if (refusal.holders.size() > named)
            lines << text(QT_TRANSLATE_NOOP("Duskell", "and %1 more"))
                         .arg(refusal.holders.size() - named);
        break;
    }
    case Kind::CannotNow:
        lines << text(QT_TRANSLATE_NOOP("Duskell", "Not possible now, answers %1."))
                     .arg(refusal.reporter);
        break;
    case Kind::Failed:
        // The desktop's own words, as standard error has them.
        lines << refusal.detail;
        break;
    case Kind::NoWay:
        lines << text(QT_TRANSLATE_NOOP("Duskell", "No way to end the session is known on this "
                                                   "desktop; use the desktop's own menu."));
        break;
    }
    lines << text(QT_TRANSLATE_NOOP("Duskell", "Right-click and Resume to try again; Ctrl+Z "
                                               "closes Duskell and leaves the session as it is."));
    return lines;
}

} // namespace duskell
