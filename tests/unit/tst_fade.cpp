// The fade: what each step does, the darkening on real Surfaces, and the message frames.
#include "PatternTable.h"
#include "core/BuiltInTexts.h"
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/MissingGlyphs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace duskell;
using Phase = FadeStepPlan::Phase;

Q_DECLARE_METATYPE(Phase)

namespace {

constexpr QRgb Black = 0xFF000000;

// A picture whose every pixel has all channels non-zero and differs from its neighbours.
QImage scene(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(17 + x * 13 % 230, 11 + y * 29 % 240, 0x81 ^ (x + y)));
        }
    }
    return image;
}

// Which pixels still show the scene after the given number of darkening steps.
using Kept = std::function<bool(int x, int y)>;

} // namespace

class FadeTest : public QObject {
    Q_OBJECT

private slots:
    void plan_data() {
        QTest::addColumn<int>("fadeStep");
        QTest::addColumn<int>("messageLength");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("visibleBytes");
        QTest::addColumn<bool>("requestExit");
        QTest::addColumn<int>("nextFadeStep"); // counts on after the exit was asked for too
        QTest::newRow("first step") << 0 << 11 << Phase::Darken << 0 << 0 << false << 1;
        QTest::newRow("last darkening") << 7 << 11 << Phase::Darken << 7 << 0 << false << 8;
        QTest::newRow("first byte") << 8 << 11 << Phase::Message << 0 << 1 << false << 9;
        QTest::newRow("whole message") << 18 << 11 << Phase::Message << 0 << 11 << false << 19;
        QTest::newRow("one past: exit") << 19 << 11 << Phase::Message << 0 << 11 << true << 20;
        QTest::newRow("exit asked again") << 25 << 11 << Phase::Message << 0 << 11 << true << 26;
        QTest::newRow("12 bytes, whole") << 19 << 12 << Phase::Message << 0 << 12 << false << 20;
        QTest::newRow("12 bytes, exit") << 20 << 12 << Phase::Message << 0 << 12 << true << 21;
        QTest::newRow("empty message") << 8 << 0 << Phase::Message << 0 << 0 << true << 9;
    }
    void plan() {
        QFETCH(int, fadeStep);
        QFETCH(int, messageLength);
        QFETCH(Phase, phase);
        QFETCH(int, pattern);
        QFETCH(int, visibleBytes);
        QFETCH(bool, requestExit);
        QFETCH(int, nextFadeStep);
        const FadeStepPlan plan = planFadeStep(fadeStep, messageLength);
        QCOMPARE(plan.phase, phase);
        if (phase == Phase::Darken) {
            QCOMPARE(plan.pattern, pattern);
        } else {
            QCOMPARE(plan.visibleTicks, visibleBytes);
        }
        QCOMPARE(plan.requestExit, requestExit);
        QCOMPARE(plan.nextFadeStep, nextFadeStep);
    }

    void wholeFade_data() {
        // Every tick from activation until the one that asks for the exit, written out:
        // "Dk" darkens with pattern k, "Mn" shows n bytes, "Xn" shows n bytes and asks.
        QTest::addColumn<Text>("message");
        QTest::addColumn<QString>("ticks");
        QTest::newRow("See you... (11 bytes)")
            << texts::defaultMessage(3)
            << "D0 D1 D2 D3 D4 D5 D6 D7 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11 X11";
        QTest::newRow("さらば友よ！ (12 bytes)")
            << texts::defaultMessage(0)
            << "D0 D1 D2 D3 D4 D5 D6 D7 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11 M12 X12";
        QTest::newRow("empty") << Text() << "D0 D1 D2 D3 D4 D5 D6 D7 X0";
    }
    void wholeFade() {
        QFETCH(Text, message);
        QFETCH(QString, ticks);
        QStringList seen;
        int fadeStep = 0;
        FadeStepPlan plan;
        do {
            plan = planFadeStep(fadeStep, int(message.size()));
            if (plan.phase == Phase::Darken)
                seen << QStringLiteral("D%1").arg(plan.pattern);
            else
                seen << QStringLiteral("%1%2")
                            .arg(plan.requestExit ? 'X' : 'M')
                            .arg(plan.visibleTicks);
            fadeStep = plan.nextFadeStep;
        } while (!plan.requestExit && seen.size() < 100);
        QCOMPARE(seen.join(' '), ticks);
    }

    void darkening_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("steps");
        QTest::addColumn<Kept>("kept");
        for (const QSize size : {QSize(13, 11), QSize(5, 3), QSize(37, 9), QSize(16, 16)}) {
            for (int steps = 1; steps <= PatternCount; ++steps) {
                QTest::addRow("%dx%d, %d steps", size.width(), size.height(), steps)
                    << size.width() << size.height() << steps << Kept([steps](int x, int y) {
                           return testing::patternKeeps(steps - 1, x, y);
                       });
            }
        }
        // The same, spelled out for the two frames everybody looks at.
        QTest::newRow("13x11 after step 4: checkerboard")
            << 13 << 11 << 4 << Kept([](int x, int y) { return (x + y) % 2 == 1; });
        QTest::newRow("13x11 after step 8: 4 of 64") << 13 << 11 << 8 << Kept([](int x, int y) {
            return (y % 8 == 2 || y % 8 == 6) && (x % 8 == 3 || x % 8 == 7);
        });
    }
    void darkening() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, steps);
        QFETCH(Kept, kept);
        const auto patterns = loadPatterns();
        const QImage original = scene(width, height);
        Surface working;
        working.assign(original);
        for (int step = 0; step < steps; ++step) {
            darken(working, patterns[step]);
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb expected = kept(x, y) ? original.pixel(x, y) : Black;
                if (working.image().pixel(x, y) != expected) {
                    QFAIL(qPrintable(QString("pixel (%1, %2) is %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(working.image().pixel(x, y), 8, 16)
                                         .arg(expected, 8, 16)));
                }
            }
        }
    }

    void pictureBorderStaysBlack() {
        // A chosen picture sits inside a black border; darkening only ever removes colour.
        Surface working;
        working.setSize(40, 30);
        working.stretchDraw(QRect(10, 10, 20, 10), scene(7, 5));
        const QImage before = working.image();
        const auto patterns = loadPatterns();
        for (int step = 0; step < PatternCount; ++step) {
            darken(working, patterns[step]);
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const bool inPicture = x >= 10 && x < 30 && y >= 10 && y < 20;
                    const QRgb pixel = working.image().pixel(x, y);
                    QVERIFY(inPicture || pixel == Black);
                    QVERIFY(pixel == Black || pixel == before.pixel(x, y));
                }
            }
        }
    }

    void messageFrame() {
        // Black everywhere but the yellow text, which starts at (50, 80).
        Surface working;
        QImage darkened(640, 240, QImage::Format_RGB32);
        darkened.fill(0xFF3366CC); // the last darkened frame, not black yet
        working.assign(darkened);
        const QFont font = messageFont(96);
        MessageStage().show(working, Text("See you... "), 3, font);

        QRect inked;
        bool yellow = false;
        for (int y = 0; y < working.height(); ++y) {
            for (int x = 0; x < working.width(); ++x) {
                const QRgb pixel = working.image().pixel(x, y);
                if (pixel != Black) {
                    inked |= QRect(x, y, 1, 1);
                    // Anti-aliased edges blend yellow into black: no blue ever.
                    QCOMPARE(qBlue(pixel), 0);
                    yellow |= pixel == MessageColor;
                }
            }
        }
        QVERIFY(yellow);
        const QFontMetrics metrics(font);
        QVERIFY2(
            inked.top() >= 80 && inked.bottom() < 80 + metrics.height(),
            qPrintable(QString("text spans rows %1..%2").arg(inked.top()).arg(inked.bottom())));
        // Italic letters may lean a little over their origin.
        QVERIFY2(
            inked.left() >= 40 && inked.right() < 50 + metrics.horizontalAdvance("See") + 20,
            qPrintable(QString("text spans columns %1..%2").arg(inked.left()).arg(inked.right())));
    }

    void messageRevealCountsBytes() {
        // The third byte of さらば is the lead byte of ら: its frame looks like the second's.
        const QFont font = messageFont(48);
        const Text message = texts::defaultMessage(0);
        auto frame = [&](int visibleBytes) {
            Surface working;
            working.setSize(400, 160);
            MessageStage().show(working, message, visibleBytes, font);
            return working.image();
        };
        QImage black(400, 160, QImage::Format_RGB32);
        black.fill(Black);
        QCOMPARE(frame(0), black);
        QCOMPARE(frame(1), black); // a lone lead byte draws nothing
        QVERIFY(frame(2) != black);
        QCOMPARE(frame(3), frame(2));
        QVERIFY(frame(4) != frame(2));
    }

    // A message with characters Shift-JIS lacks: each character (with its accents, or an
    // emoji with its skin tone) appears whole, on the last of the ticks its Shift-JIS form
    // would take (one for ASCII, two for the others).
    void revealOfTextShiftJisLacks_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("shown");
        const QString whole = QString::fromUtf16(u"Café ß 안녕 \U0001F44B\U0001F3FD e\u0301");
        QTest::newRow("nothing yet") << 0 << QString();
        QTest::newRow("ASCII: a tick each") << 3 << QStringLiteral("Caf");
        QTest::newRow("first tick of é: not yet") << 4 << QStringLiteral("Caf");
        QTest::newRow("é on its second tick") << 5 << QString::fromUtf16(u"Café");
        QTest::newRow("Hangul") << 13 << QString::fromUtf16(u"Café ß 안녕");
        QTest::newRow("half an emoji: not yet") << 15 << QString::fromUtf16(u"Café ß 안녕 ");
        QTest::newRow("the emoji with its skin tone")
            << 16 << QString::fromUtf16(u"Café ß 안녕 \U0001F44B\U0001F3FD");
        QTest::newRow("e, not yet its accent") << 18 << whole.chopped(2);
        QTest::newRow("the whole message") << 19 << whole;
        QTest::newRow("past the end") << 40 << whole;
    }
    void revealOfTextShiftJisLacks() {
        QFETCH(int, ticks);
        QFETCH(QString, shown);
        const Farewell farewell =
            Farewell::fromUnicode(QString::fromUtf16(u"Café ß 안녕 \U0001F44B\U0001F3FD e\u0301"));
        QVERIFY(!farewell.isCp932());
        QCOMPARE(farewell.ticks(), 19);
        QCOMPARE(farewell.shown(ticks), shown);
    }

    // Letters Shift-JIS lacks are drawn from an installed face that has them, never as empty
    // boxes or as nothing; a character no face has is named with the package to install.
    void charactersWithoutAFaceAreNamed() {
        const QString letters = QString::fromUtf16(u"Café ß Œuvre ő e\u0301 さらば！");
        QCOMPARE(charactersWithoutGlyph(letters, messageFont(96, letters)), QStringList());
        // The brush face claims é and ß but draws nothing for them: asked first, it would
        // leave them out.
        const QFont font = messageFont(96);
        QCOMPARE(charactersWithoutGlyph(QString::fromUtf16(u"Café ß"), font),
                 (QStringList{QString::fromUtf16(u"é"), QString::fromUtf16(u"ß")}));
        QCOMPARE(charactersWithoutGlyph(decodeCp932(texts::defaultMessage(0)), font),
                 QStringList());
        // U+0378 is no character at all, so no face can have it.
        const QString missing = QString::fromUtf16(u"\u0378");
        QCOMPARE(charactersWithoutGlyph(
                     QStringLiteral("a") + missing + QStringLiteral(" b") + missing, font),
                 QStringList{missing});
        const QString advice = missingFontAdvice({missing});
        QVERIFY2(advice.contains(missing) && advice.contains(QLatin1String("fonts-dejavu-core")),
                 qPrintable(advice));
        QCOMPARE(missingFontAdvice({}), QString());
    }

    void packageForMissingCharacters_data() {
        QTest::addColumn<QString>("characters"); // separated by blanks
        QTest::addColumn<QStringList>("packages");
        const auto row = [](const char* name, const char16_t* characters, QStringList packages) {
            QTest::newRow(name) << QString::fromUtf16(characters) << packages;
        };
        row("kana and kanji", u"さ ア 友 ！", {"fonts-ipafont-gothic"});
        row("ASCII: the brush face", u"a Z", {"fonts-kouzan-mouhitsu"});
        // The brush face claims é and ß but draws nothing for them.
        row("other Latin", u"é ß ő Ł", {"fonts-dejavu-core"});
        row("Hangul", u"안 녕", {"fonts-noto-cjk"});
        row("emoji with a skin tone", u"\U0001F44B\U0001F3FD", {"fonts-noto-color-emoji"});
        row("Javanese", u"\uA9B2", {"fonts-noto-core"});
        row("several, in order", u"안 さ \U0001F600 녕",
            {"fonts-noto-cjk", "fonts-ipafont-gothic", "fonts-noto-color-emoji"});
    }
    void packageForMissingCharacters() {
        QFETCH(QString, characters);
        QFETCH(QStringList, packages);
        QCOMPARE(fontPackagesFor(characters.split(QLatin1Char(' '))), packages);
    }

    void messageStepsRedrawOnlyTheText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("pixelHeight");
        QTest::newRow("See you, 96 px") << QByteArray("See you... ") << 96;
        QTest::newRow("Japanese default, 96 px") << texts::defaultMessage(0) << 96;
        QTest::newRow("Japanese default, 192 px (a 4K screen)") << texts::defaultMessage(1) << 192;
        QTest::newRow("past the right edge") << QByteArray("WWWWWWWWWWWWWWWW") << 96;
    }

    void messageStepsRedrawOnlyTheText() {
        // Step by step on one Surface, each frame must be exactly the frame drawn afresh, and
        // every pixel that changed must lie in the area the step reports, which stays small.
        QFETCH(QByteArray, message);
        QFETCH(int, pixelHeight);
        const QFont font = messageFont(pixelHeight);
        const QSize size(900, 500);
        Surface working;
        working.assign(scene(size.width(), size.height())); // the last darkened frame
        MessageStage stage;
        for (int bytes = 0; bytes <= message.size() + 1; ++bytes) {
            const int shown = std::min(bytes, int(message.size())); // the repeat at the end
            const QImage before = working.image().copy();
            const QRect changed = stage.show(working, message, shown, font);

            Surface fresh;
            fresh.setSize(size.width(), size.height());
            MessageStage().show(fresh, message, shown, font);
            if (working.image() != fresh.image()) {
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        if (working.image().pixel(x, y) != fresh.image().pixel(x, y))
                            QFAIL(qPrintable(QString("after %1 bytes (%2, %3) is %4, drawn "
                                                     "afresh %5")
                                                 .arg(shown)
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(working.image().pixel(x, y), 0, 16)
                                                 .arg(fresh.image().pixel(x, y), 0, 16)));
            }

            for (int y = 0; y < size.height(); ++y) {
                const auto* now = reinterpret_cast<const QRgb*>(working.image().constScanLine(y));
                const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    if (now[x] != was[x])
                        QVERIFY2(changed.contains(x, y),
                                 qPrintable(QString("(%1, %2) changed outside %3,%4 %5x%6")
                                                .arg(x)
                                                .arg(y)
                                                .arg(changed.x())
                                                .arg(changed.y())
                                                .arg(changed.width())
                                                .arg(changed.height())));
            }
            if (bytes == 0)
                QCOMPARE(changed, QRect(QPoint(0, 0), size)); // the black-out
            else
                QVERIFY2(changed.height() <= 3 * QFontMetrics(font).height(),
                         qPrintable(QString("a step redrew %1 rows").arg(changed.height())));
        }
    }

    void messageStepsBesideAnotherSizeStayExact() {
        // Between two steps the same face draws other text at another size, as a second
        // screen of another resolution does. The face keeps state between uses, and a glyph's
        // outline can then shift by a fraction of a pixel; each frame must still be
        // exactly the frame drawn afresh. Sizes no other test uses, so that the face meets
        // them here for the first time.
        const Text message = texts::defaultMessage(3);
        const QFont font = messageFont(90);
        const QFont otherSize = messageFont(52);
        const QSize size(700, 300);
        Surface working;
        working.setSize(size.width(), size.height());
        MessageStage stage;
        for (int bytes = 0; bytes <= message.size(); ++bytes) {
            Surface other;
            other.setSize(size.width(), size.height());
            MessageStage().show(other, texts::defaultMessage(0), bytes, otherSize);

            stage.show(working, message, bytes, font);
            Surface fresh;
            fresh.setSize(size.width(), size.height());
            MessageStage().show(fresh, message, bytes, font);
            int differing = 0;
            QPoint first;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (working.image().pixel(x, y) != fresh.image().pixel(x, y) &&
                        differing++ == 0)
                        first = QPoint(x, y);
            QVERIFY2(differing == 0,
                     qPrintable(QString("after %1 bytes %2 pixels differ from a fresh drawing, "
                                        "the first at (%3, %4)")
                                    .arg(bytes)
                                    .arg(differing)
                                    .arg(first.x())
                                    .arg(first.y())));
        }
    }
};

QTEST_MAIN(FadeTest)
#include "tst_fade.moc"
