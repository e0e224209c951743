/*
 * Copies a growing message into the shorter text that is laid out, reading at each call only what
 * was added since the last one. Surplus marks are dropped on the way, and copying stops for good
 * once the message is closed, by the length limit or by the caller at the screen's edge.
 */
#include "VisibleMessage.h"

#include "Tunables.h"

namespace duskell {
namespace {

// Characters that attach to the letter before them and stack on it or change it.
bool isMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c == 0x200D /* zero-width joiner */ || (c >= 0x1F3FB && c <= 0x1F3FF) /* skin */;
    }
}

// Characters after which later text may be placed further left on the line.
bool turnsLeft(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirLRI:
    case QChar::DirPDF:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

} // namespace

bool VisibleMessage::take(const QString& shown) {
    const qsizetype before = drawn_.size();
    qsizetype at = taken_;
    while (at < shown.size() && !closed_) {
        char32_t c = shown[at].unicode();
        qsizetype width = 1;
        if (shown[at].isHighSurrogate() && at + 1 < shown.size() &&
            shown[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(shown[at], shown[at + 1]);
            width = 2;
        }
        // A surrogate pair is never split: with 2047 units drawn, a pair would make 2049, so the
        // message closes at 2047.
        if (drawn_.size() + width > MessageDrawnLimit) {
            closed_ = true;
            break;
        }
        const bool mark = isMark(c);
        marksInARow_ = mark ? marksInARow_ + 1 : 0;
        if (!mark || marksInARow_ <= MessageMarksPerLetter) {
            rightToLeft_ = rightToLeft_ || turnsLeft(c);
            drawn_.append(QStringView(shown).sliced(at, width));
        }
        at += width;
    }
    // Dropped marks count as taken too, so taken_ can run ahead of the length of drawn_ and they
    // are not looked at again.
    taken_ = at;
    return drawn_.size() != before;
}

void VisibleMessage::closeAtEdge() {
    if (!rightToLeft_)
        closed_ = true;
}

} // namespace duskell
