// Long farewell messages: a message step's work stays that of a line however long the message
// is, and what is left out of the drawing could never have shown.
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/VisibleMessage.h"

#include <QGuiApplication>
#include <QTest>

using namespace duskell;

Q_DECLARE_METATYPE(Farewell)

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// `unit` repeated after `head` until the message is `bytes` long in UTF-8.
QString repeatedTo(const QString& head, const QString& unit, qsizetype bytes) {
    QString text = head;
    const qsizetype unitBytes = unit.toUtf8().size();
    for (qsizetype size = head.toUtf8().size(); size + unitBytes <= bytes; size += unitBytes)
        text += unit;
    return text;
}

// Where `working` and `expected` differ, as a message; empty when they do not.
QString firstDifference(const QImage& working, const QImage& expected) {
    for (int y = 0; y < working.height(); ++y)
        for (int x = 0; x < working.width(); ++x)
            if (working.pixel(x, y) != expected.pixel(x, y))
                return QString("(%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(working.pixel(x, y), 0, 16)
                    .arg(expected.pixel(x, y), 0, 16);
    return {};
}

} // namespace

class LongMessageTest : public QObject {
    Q_OBJECT

private slots:
    void stepWorkDoesNotGrowWithTheMessage_data() {
        QTest::addColumn<Farewell>("message");
        const QString acute(QChar(0x0301));
        // One letter with a hundred thousand accents, then letters; the rest of the MiB more
        // of the same.
        QString marks = QStringLiteral("a") + acute.repeated(100'000) + QStringLiteral("bcdefg");
        QTest::newRow("combining marks")
            << Farewell::fromUnicode(repeatedTo(marks, QStringLiteral("h") + acute, MiB));
        QTest::newRow("emoji sequences") << Farewell::fromUnicode(repeatedTo(
            {}, QString::fromUtf8("\U0001F44B\U0001F3FD\U0001F468\u200D\U0001F469"), MiB));
        QTest::newRow("letters") << Farewell(Text(QByteArray(MiB, 'w')));
        QTest::newRow("Arabic") << Farewell::fromUnicode(
            repeatedTo({}, QString::fromUtf8("مرحبا "), MiB));
    }

    void stepWorkDoesNotGrowWithTheMessage() {
        // One step at a time from the first ticks to the last: the glyphs a step places and
        // compares stay within what one line can hold, far from the message's length.
        QFETCH(Farewell, message);
        const QFont font = messageFont(96);
        const int ticks = message.ticks();
        QVERIFY(ticks > MiB / 8);
        qsizetype most = 0;
        for (const int tick : {1, 2, 3, 4, 5, 40, 200, ticks / 2, ticks - 1, ticks}) {
            Surface working;
            working.setSize(1920, 300);
            MessageStage stage;
            stage.show(working, message, tick - 1, font); // a stage that has come this far
            stage.show(working, message, tick, font);
            most = std::max(most, stage.glyphsTouched());
            QVERIFY2(stage.glyphsTouched() <= 2 * MessageDrawnLimit,
                     qPrintable(QString("the step to tick %1 of %2 touched %3 glyphs")
                                    .arg(tick)
                                    .arg(ticks)
                                    .arg(stage.glyphsTouched())));
        }
        QVERIFY(most > 0); // the steps did draw
    }

    void whatIsLeftOutNeverShows_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("drawnAs"); // the same frame as this text drawn whole
        const QString acute(QChar(0x0301));
        QTest::newRow("a line past the right edge")
            << QString("W").repeated(400) << QString("W").repeated(400);
        QTest::newRow("more accents than a letter keeps")
            << QString("a") + acute.repeated(45) + "b" << QString("a") + acute.repeated(30) + "b";
        QTest::newRow("right to left past the edge")
            << QString("W").repeated(30) + QString::fromUtf8("مرحبا بالعالم")
            << QString("W").repeated(30) + QString::fromUtf8("مرحبا بالعالم");
    }

    void whatIsLeftOutNeverShows() {
        // Revealed step by step on a narrow Surface, the last frame is the text drawn whole.
        QFETCH(QString, message);
        QFETCH(QString, drawnAs);
        const QFont font = messageFont(96);
        const Farewell farewell = Farewell::fromUnicode(message);
        Surface working;
        working.setSize(700, 250);
        MessageStage stage;
        for (int tick = 0; tick <= farewell.ticks(); ++tick)
            stage.show(working, farewell, tick, font);
        Surface whole;
        whole.setSize(700, 250);
        whole.setFont(font);
        whole.setFontColor(MessageColor);
        whole.setBrushColor(0xFF000000);
        whole.textOut(MessageLeft, MessageTop, drawnAs);
        const QString difference = firstDifference(working.image(), whole.image());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void theDrawnTextKeepsWhatCanShow_data() {
        QTest::addColumn<QStringList>("steps"); // what is shown, step by step
        QTest::addColumn<QString>("drawn");
        const QString acute(QChar(0x0301));
        QTest::newRow("accents counted across steps")
            << QStringList{"a" + acute.repeated(20), "a" + acute.repeated(40) + "b" + acute}
            << "a" + acute.repeated(30) + "b" + acute;
        QTest::newRow("a joiner and skin tones count as marks")
            << QStringList{QString::fromUtf8("\U0001F44B") +
                           QString::fromUtf8("\U0001F3FD\u200D").repeated(20)}
            << QString::fromUtf8("\U0001F44B") + QString::fromUtf8("\U0001F3FD\u200D").repeated(15);
        QTest::newRow("the limit, never half a surrogate pair")
            << QStringList{QString("x") +
                           QString::fromUtf8("\U0001F600").repeated(MessageDrawnLimit)}
            << QString("x") + QString::fromUtf8("\U0001F600").repeated(MessageDrawnLimit / 2 - 1);
    }

    void theDrawnTextKeepsWhatCanShow() {
        QFETCH(QStringList, steps);
        QFETCH(QString, drawn);
        VisibleMessage visible;
        for (const QString& shown : steps)
            visible.take(shown);
        QCOMPARE(visible.drawn(), drawn);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LongMessageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_long_message.moc"
