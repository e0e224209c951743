// The cost of the fade's work per tick at full-screen sizes, each beside a memcpy of one frame
// measured in the same run: one darkening step; a whole darkening tick (the step plus the copy
// of the working Surface to the display Surface); the black-out that starts the message; and
// a message tick (one more byte of the message, and the copy of what changed to the display);
// and a step of a long message against the message's length.
#include "core/BuiltInTexts.h"
#include "core/FadeSequence.h"
#include "core/MessageFont.h"
#include "core/Pattern.h"
#include "core/Surface.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int64_t frameBytes(const benchmark::State& state) {
    return state.range(0) * state.range(1) * int64_t(sizeof(QRgb));
}

// A picture that is not one flat colour: gradients crossed with a fine texture, so every
// pattern bit has something to clear.
void fillWithDesktop(duskell::Surface& surface, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int texture = ((x * 7) ^ (y * 13)) & 0x3F;
            row[x] = qRgb((x * 255 / width + texture) & 0xFF, (y * 255 / height) & 0xFF,
                          (128 + texture * 2) & 0xFF);
        }
    }
    surface.assign(image);
}

// A copy that owns its pixels: Surfaces share a picture until one is drawn on, and that first
// copy belongs to the set-up, not to the step being measured.
void restore(duskell::Surface& surface, const duskell::Surface& original) {
    surface.assign(original.image().copy()); // the deep copy now
}

const std::array<duskell::Pattern, duskell::PatternCount>& patterns() {
    static const auto loaded = duskell::loadPatterns();
    return loaded;
}

void BM_Memcpy(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(frameBytes(state));
    std::vector<unsigned char> source(bytes, 0x5A);
    std::vector<unsigned char> target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

// The eight patterns in turn, as a fade applies them; the picture is restored (untimed) after
// each round of eight, so the steps always work on a picture at a realistic stage of the fade.
template <bool WithDisplayCopy> void darkenSteps(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    duskell::Surface original;
    fillWithDesktop(original, width, height);
    duskell::Surface working;
    restore(working, original);
    duskell::Surface display;
    restore(display, original);
    display.setCopyMode(duskell::CopyMode::SrcCopy);

    int step = 0;
    for (auto _ : state) {
        duskell::darken(working, patterns()[step]);
        if constexpr (WithDisplayCopy) {
            display.draw(0, 0, working);
        }
        benchmark::ClobberMemory();
        if (++step == duskell::PatternCount) {
            step = 0;
            state.PauseTiming();
            restore(working, original);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

void BM_DarkenStep(benchmark::State& state) {
    darkenSteps<false>(state);
}
void BM_Tick(benchmark::State& state) {
    darkenSteps<true>(state);
}

// The first message tick: the whole working Surface turns black and goes to the display.
void BM_BlackOutTick(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    duskell::Surface original;
    fillWithDesktop(original, width, height);
    duskell::Surface working;
    duskell::Surface display;
    restore(display, original);
    const duskell::Text message("See you... ");
    const QFont font = duskell::messageFont(96);
    for (auto _ : state) {
        state.PauseTiming();
        restore(working, original);
        duskell::MessageStage stage; // a fresh stage: its first step blacks out the Surface
        state.ResumeTiming();
        display.copyArea(stage.show(working, message, 1, font), working);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

// A later message tick: the message gains its last letter up to `shown` bytes (or, every
// other time, loses it again), and only the area that changed goes to the display. A letter
// rather than a trailing space or dots, whose ticks draw little or nothing.
void messageTicks(benchmark::State& state, const duskell::Text& message, int shown,
                  int letterBytes) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    duskell::Surface working;
    fillWithDesktop(working, width, height);
    duskell::Surface display;
    restore(display, working);
    // A 3840x2160 screen is usually shown at twice the scale of a 1920x1080 one, and the
    // message's letters are then twice as high in device pixels.
    const QFont font = duskell::messageFont(96 * height / 1080);
    duskell::MessageStage stage;
    for (int bytes = 0; bytes <= shown; ++bytes)
        display.copyArea(stage.show(working, message, bytes, font), working);
    int bytes = shown;
    for (auto _ : state) {
        bytes = bytes == shown ? shown - letterBytes : shown;
        display.copyArea(stage.show(working, message, bytes, font), working);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frameBytes(state));
}

// "See you" gaining its "u".
void BM_MessageTick(benchmark::State& state) {
    messageTicks(state, "See you... ", 7, 1);
}

// The default farewell "また合おう！" gaining its kanji 合 (two bytes; the tick that
// reveals only the lead byte draws nothing).
void BM_MessageTickKanji(benchmark::State& state) {
    messageTicks(state, duskell::texts::defaultMessage(1), 6, 2);
}

// A long message's kinds: letters (Shift-JIS), one letter with a hundred thousand accents
// then accented letters, emoji sequences (a skin tone, a joined pair), Arabic words.
duskell::Farewell longMessage(int kind, qsizetype bytes) {
    QString head;
    QString unit;
    switch (kind) {
    case 0:
        return duskell::Farewell(duskell::Text(QByteArray(bytes, 'w')));
    case 1:
        head = QStringLiteral("a") +
               QString(QChar(0x0301)).repeated(std::min<qsizetype>(100'000, bytes / 4));
        unit = QStringLiteral("h") + QChar(0x0301);
        break;
    case 2:
        unit = QString::fromUtf8("\U0001F44B\U0001F3FD\U0001F468\u200D\U0001F469");
        break;
    default:
        unit = QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627 ");
        break;
    }
    QString text = head;
    const qsizetype unitBytes = unit.toUtf8().size();
    for (qsizetype size = head.toUtf8().size(); size + unitBytes <= bytes; size += unitBytes)
        text += unit;
    return duskell::Farewell::fromUnicode(text);
}

// One message step of a long message on a 1920x1080 screen, against the message's length:
// the step to tick 2 (the first letter whole, with all its accents), to tick 3500 (about
// where the drawn part of a right-to-left message reaches its limit) or to the last tick, on a
// stage that has come that far. Counters: the glyphs the step touched, the message's ticks.
void BM_LongMessageStep(benchmark::State& state) {
    const duskell::Farewell message = longMessage(int(state.range(0)), state.range(1) * 1024);
    int tick = state.range(2) == 0 ? 2 : state.range(2) == 2 ? 3500 : message.ticks();
    // A step that shows something new (the second tick of a character shows it whole).
    while (tick < message.ticks() && message.shown(tick) == message.shown(tick - 1))
        ++tick;
    tick = std::min(tick, message.ticks());
    const QFont font = duskell::messageFont(96);
    duskell::Surface working;
    working.setSize(1920, 1080);
    qsizetype touched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        duskell::MessageStage stage;
        stage.show(working, message, tick - 1, font);
        state.ResumeTiming();
        stage.show(working, message, tick, font);
        touched = stage.glyphsTouched();
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(touched);
    state.counters["ticks"] = double(message.ticks());
}

void longMessages(benchmark::internal::Benchmark* bench) {
    // A set number of steps: each needs a stage brought that far first, outside the timing.
    bench->ArgNames({"kind", "KiB", "step"})->Unit(benchmark::kMillisecond)->Iterations(10);
    for (int kind = 0; kind < 4; ++kind)
        for (int kib : {1, 16, 256, 1024})
            for (int last : {0, 2, 1})
                bench->Args({kind, kib, last});
}

void screenSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"width", "height"})
        ->Args({1920, 1080})
        ->Args({3840, 2160})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Apply(screenSizes);
BENCHMARK(BM_DarkenStep)->Apply(screenSizes);
BENCHMARK(BM_BlackOutTick)->Apply(screenSizes);
BENCHMARK(BM_MessageTick)->Apply(screenSizes);
BENCHMARK(BM_MessageTickKanji)->Apply(screenSizes);
BENCHMARK(BM_Tick)->Apply(screenSizes);
BENCHMARK(BM_LongMessageStep)->Apply(longMessages);

} // namespace

int main(int argc, char** argv) {
    // The message step draws text, which needs a GUI application; no screen is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
