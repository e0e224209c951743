// Runs one whole farewell on the current display (dry run: no session is ended) and reports
// the tick period the user actually sees: when each timer tick was delivered, and how long
// the fade step it ran took, including the copy to the display.
#include "DuskellUnit.h"
#include "core/Settings.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionExit.h"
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

// Notes the moment each timer event arrives, before the tick handler runs.
class TickClock : public QObject {
public:
    explicit TickClock(QElapsedTimer& clock) : clock_(clock) {}
    std::vector<qint64> delivered; // ns since start
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            delivered.push_back(clock_.nsecsElapsed());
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
    const auto grabber = chooseScreenGrabber(QGuiApplication::platformName());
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
    double work = 0, worstWork = 0;
    const std::size_t n = std::min(at.size(), finished.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double ms = (finished[i] - at[i]) / 1e6;
        work += ms;
        worstWork = std::max(worstWork, ms);
    }
    std::printf("screen %dx%d: %zu ticks, period mean %.2f ms, worst deviation from 300 ms "
                "%.2f ms; tick work mean %.2f ms, worst %.2f ms\n",
                Program.ScreenWidth, Program.ScreenHeight, at.size(), sum / (at.size() - 1), worst,
                work / n, worstWork);
    return 0;
}
