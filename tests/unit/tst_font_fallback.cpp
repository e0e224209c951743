// The message font on a font set of the test's own (FONTCONFIG_FILE, set by CMake): DejaVu Sans
// upright, which has Arabic, beside DejaVu Sans Oblique, which has none; or no font at all.
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/MissingGlyphs.h"
#include "core/UprightFallback.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>
#include <algorithm>

using namespace duskell;

namespace {

const QString Arabic = QString::fromUtf8("مرحبا");

bool upright(const PlacedGlyph& glyph) {
    return glyph.font.style() == QFont::StyleNormal;
}

} // namespace

class FontFallbackTest : public QObject {
    Q_OBJECT

private slots:
    void theItalicFaceLacksArabic() {
        // The fixture shows the fault: italic alone draws Arabic as boxes.
        QVERIFY(QFontDatabase::families().contains("DejaVu Sans"));
        // fontconfig lists the faces in no promised order.
        QStringList styles = QFontDatabase::styles("DejaVu Sans");
        styles.sort();
        QCOMPARE(styles, (QStringList{"Book", "Oblique"}));
        QVERIFY(hasMissingGlyph(Arabic, messageFont(96, Arabic)));
    }

    void arabicIsDrawnUprightTheRestStaysItalic() {
        const QString text = QStringLiteral("Salam ") + Arabic;
        const QFont font = messageFont(96, text);
        const FontRanges ranges = UprightFallback(font).ranges(text);
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges.front().start, 6);
        QCOMPARE(ranges.front().length, 5);
        const std::vector<PlacedGlyph> glyphs = placeGlyphs(text, font, ranges);
        QVERIFY(std::none_of(glyphs.begin(), glyphs.end(),
                             [](const PlacedGlyph& glyph) { return glyph.index == 0; }));
        QCOMPARE(std::count_if(glyphs.begin(), glyphs.end(), upright), 5);
        QCOMPARE(glyphs.front().font.styleName(), QString("Oblique")); // the S
        QCOMPARE(charactersWithoutGlyph(text, font), QStringList());
    }

    void rightToLeftIsRevealedInLogicalOrderAndShaped() {
        // Revealed a letter at a time, each frame is the text shown so far drawn afresh, the
        // first Arabic letter standing right of the second.
        const QString text = QStringLiteral("ab ") + Arabic;
        const QFont font = messageFont(96, text);
        const Farewell message = Farewell::fromUnicode(text);
        Surface working;
        working.setSize(900, 260);
        MessageStage stage;
        for (int tick = 0; tick <= message.ticks(); ++tick) {
            stage.show(working, message, tick, font);
            Surface fresh;
            fresh.setSize(900, 260);
            MessageStage().show(fresh, message, tick, font);
            QVERIFY2(working.image() == fresh.image(), qPrintable(QString::number(tick)));
        }
        QVERIFY(working.image() != Surface().image());
        const QString twoLetters = text.left(5);
        UprightFallback fallback(font);
        const std::vector<PlacedGlyph> glyphs =
            placeGlyphs(twoLetters, font, fallback.ranges(twoLetters));
        std::vector<PlacedGlyph> arabic;
        std::copy_if(glyphs.begin(), glyphs.end(), std::back_inserter(arabic), upright);
        QCOMPARE(arabic.size(), size_t(2));
        const QRawFont face = arabic.front().font;
        const auto meem = face.glyphIndexesForString(QString(Arabic[0]));
        // Joined to the next letter, the first letter takes its initial form, not the lone one.
        const PlacedGlyph& first = arabic.front().position.x() > arabic.back().position.x()
                                       ? arabic.front()
                                       : arabic.back();
        const PlacedGlyph& second = &first == &arabic.front() ? arabic.back() : arabic.front();
        QVERIFY(first.position.x() > second.position.x());
        QVERIFY(first.index != meem.front());
    }

    void theAdviceNamesOnlyWhatNoFaceDrawsAndQuotesLittle() {
        const QString text = QString::fromUtf8("안녕 ") + Arabic;
        const QFont font = messageFont(96, text);
        QCOMPARE(charactersWithoutGlyph(text, font), (QStringList{"안", "녕"}));

        QStringList missing{QString::fromUtf8("ㄱ") + QString(QChar(0x0301)).repeated(100'000)};
        for (int i = 0; i < 9; ++i)
            missing.append(QString(QChar(0xAC00 + i)));
        const QString advice = missingFontAdvice(missing);
        QVERIFY2(advice.size() < 300, qPrintable(advice.left(300)));
        QVERIFY2(advice.startsWith(QString::fromUtf8("no installed font can draw ㄱ") +
                                   QString(QChar(0x0301)).repeated(3) + " 가 "),
                 qPrintable(advice));
        QVERIFY2(advice.contains("and 2 more, which would show as empty boxes; install the "
                                 "package fonts-noto-cjk"),
                 qPrintable(advice));
    }

    void noFontAtAllIsOneLine() {
        // Run with the empty font set.
        QVERIFY(QRawFont::fromFont(QFont("Sans Serif")).fontTable("cmap").isEmpty());
        const QString advice =
            missingFontAdvice(charactersWithoutGlyph("See you", messageFont(96, "See you")));
        QVERIFY2(advice.startsWith("no font is installed at all, so every letter would show as "
                                   "an empty box; install the package "),
                 qPrintable(advice));
        QVERIFY(!advice.contains('\n'));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    FontFallbackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_font_fallback.moc"
