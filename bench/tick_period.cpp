// Runs one whole farewell on the current display (dry run: no session is ended) and reports
// the tick period the user actually sees: when each timer tick was delivered, and how long
// the fade step it ran took, including the copy to the display and the repaint of every
// screen, for the darkening ticks, the black-out that starts the message, and the message
// ticks apart.
#include "DuskellUnit.h"
#include "core/Settings.h"
#include "platform/session/SessionExit.h"
#include "platform/snapshot/ScreenGrabberLoader.h"
#include "ui/DuskellApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Notes the moment each timer event arrives, before the tick handler runs, and the fade step
// count the tick starts from.
class TickClock : public QObject {
public:
    explicit TickClock(QElapsedTimer& clock) : clock_(clock) {}
    std::vector<qint64> delivered; // ns since start
    std::vector<int> fadeStep;     // Program.FadeStep as the tick starts
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            delivered.push_back(clock_.nsecsElapsed());
            fadeStep.push_back(Program.FadeStep);
        }
        return false;
    }

private:
    QElapsedTimer& clock_;
};

} // namespace

int main(int argc, char** argv) {
    using namespace duskell;
    DuskellApplication app(argc, argv);

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Duskell.ini"));
    {
        QFile stub(settings);
        if (!stub.open(QIODevice::WriteOnly) || stub.write(settingsStub()) < 0) {
            std::fprintf(stderr, "tick_period: cannot write %s\n", qPrintable(settings));
            return 1;
        }
    }
    const auto grabber =
        loadScreenGrabber(displayPlatformNamed(QGuiApplication::platformName().toStdString()));
    const auto sessionExit = makeSessionExit(true);
    FormServices services;
    services.screenGrabber = grabber.get();
    services.sessionExit = sessionExit.get();
    services.settingsPath = QFile::encodeName(settings);
    services.stubPath = services.settingsPath;

    QElapsedTimer clock;
    clock.start();
    TDuskellForm form(services);
    if (form.creationFailed())
        return 1;
    TickClock ticks(clock);
    form.Timer1->installEventFilter(&ticks);
    std::vector<qint64> finished;
    QObject::connect(form.Timer1, &QTimer::timeout, &form,
                     [&] { finished.push_back(clock.nsecsElapsed()); });
    app.exec();

    const auto& at = ticks.delivered;
    if (at.size() < 2) {
        std::fprintf(stderr, "tick_period: fewer than two ticks were seen\n");
        return 1;
    }
    double sum = 0, worst = 0;
    for (std::size_t i = 1; i < at.size(); ++i) {
        const double period = (at[i] - at[i - 1]) / 1e6;
        sum += period;
        worst = std::max(worst, std::abs(period - 300.0));
    }
    // Tick work by kind: darkening (steps 0..7), the black-out (step 8), message (9 on).
    double work[3] = {0, 0, 0}, worstWork[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    const std::size_t n = std::min(at.size(), finished.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double ms = (finished[i] - at[i]) / 1e6;
        const int kind = ticks.fadeStep[i] < 8 ? 0 : ticks.fadeStep[i] == 8 ? 1 : 2;
        work[kind] += ms;
        worstWork[kind] = std::max(worstWork[kind], ms);
        ++count[kind];
    }
    std::printf("screen %dx%d: %zu ticks, period mean %.2f ms, worst deviation from 300 ms "
                "%.2f ms; tick work (mean/worst ms): darkening %.2f/%.2f, black-out "
                "%.2f/%.2f, message %.2f/%.2f\n",
                Program.ScreenWidth, Program.ScreenHeight, at.size(), sum / (at.size() - 1), worst,
                work[0] / std::max(count[0], 1), worstWork[0], work[1] / std::max(count[1], 1),
                worstWork[1], work[2] / std::max(count[2], 1), worstWork[2]);
    return 0;
}
