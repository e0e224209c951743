// The wlroots screen copy against a small compositor of the test's own (libwayland-server, on a
// socket in a temporary runtime folder): one output turned a quarter whose copy comes bottom
// row first, a compositor that fails the copy, one that never answers, and what the same
// connection learns of the outputs, with the copy offered and without.
#include "platform/snapshot/WlrScreenCopies.h"

#include "wlr-screencopy-unstable-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <wayland-server.h>

using namespace duskell;

namespace {

// What the compositor does when asked to copy; NotOffered: it offers no screen copy at all (as
// KWin and GNOME do).
enum class Answer { Copy, Fail, Never, NotOffered };

// What the test's compositor says of its one output: a mode of 1600 x 1200 at scale 2, turned
// a quarter, at 10, 20 in wl_output's words; xdg-output's own name and rectangle.
constexpr int ModeWidth = 1600, ModeHeight = 1200, Scale = 2;
constexpr QPoint Position(10, 20);
constexpr QRect Logical(30, 40, 600, 800);

// The frame buffer of the output: 3 x 2 pixels a to f (0x000001 to 0x000006), XRGB8888 with
// rows of 16 bytes; the output is turned 90 degrees and its copy stored bottom row first.
constexpr int Width = 3, Height = 2, Stride = 16;

class FakeCompositor {
public:
    explicit FakeCompositor(Answer answer) : answer_(answer) {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", "duskell-test-compositor");
        qunsetenv("WAYLAND_SOCKET");
        display_ = wl_display_create();
        if (wl_display_add_socket(display_, "duskell-test-compositor") != 0)
            throw std::runtime_error("no socket for the test's compositor");
        wl_display_init_shm(display_);
        wl_global_create(display_, &wl_output_interface, 4, this, bindOutput);
        wl_global_create(display_, &zxdg_output_manager_v1_interface, 3, this, bindXdgManager);
        if (answer != Answer::NotOffered)
            wl_global_create(display_, &zwlr_screencopy_manager_v1_interface, 3, this, bindManager);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }

    ~FakeCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }

private:
    static void bindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource* output = wl_resource_create(client, &wl_output_interface, int(version), id);
        wl_resource_set_implementation(output, nullptr, nullptr, nullptr);
        wl_output_send_geometry(output, Position.x(), Position.y(), 0, 0,
                                WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test", WL_OUTPUT_TRANSFORM_90);
        wl_output_send_mode(output, 0, ModeWidth / 2, ModeHeight / 2, 60000);
        wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, ModeWidth, ModeHeight, 60000);
        wl_output_send_scale(output, Scale);
        wl_output_send_name(output, "WL-1");
        wl_output_send_done(output);
    }

    static void bindXdgManager(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource* manager =
            wl_resource_create(client, &zxdg_output_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(manager, &XdgManagerImplementation, nullptr, nullptr);
    }

    static void getXdgOutput(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
        wl_resource* output = wl_resource_create(client, &zxdg_output_v1_interface,
                                                 wl_resource_get_version(manager), id);
        wl_resource_set_implementation(output, &XdgOutputImplementation, nullptr, nullptr);
        zxdg_output_v1_send_logical_position(output, Logical.x(), Logical.y());
        zxdg_output_v1_send_logical_size(output, Logical.width(), Logical.height());
        zxdg_output_v1_send_name(output, "XDG-1");
        zxdg_output_v1_send_done(output);
    }

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* manager =
            wl_resource_create(client, &zwlr_screencopy_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(manager, &ManagerImplementation, data, nullptr);
    }

    static void captureOutput(wl_client* client, wl_resource* manager, uint32_t id, int32_t,
                              wl_resource*) {
        wl_resource* frame = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface,
                                                wl_resource_get_version(manager), id);
        wl_resource_set_implementation(frame, &FrameImplementation,
                                       wl_resource_get_user_data(manager), nullptr);
        zwlr_screencopy_frame_v1_send_buffer(frame, WL_SHM_FORMAT_XRGB8888, Width, Height, Stride);
        zwlr_screencopy_frame_v1_send_buffer_done(frame);
    }

    static void copy(wl_client*, wl_resource* frame, wl_resource* buffer) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(frame));
        if (self->answer_ == Answer::Never)
            return;
        if (self->answer_ == Answer::Fail) {
            zwlr_screencopy_frame_v1_send_failed(frame);
            return;
        }
        wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
        wl_shm_buffer_begin_access(shm);
        auto* bytes = static_cast<uchar*>(wl_shm_buffer_get_data(shm));
        // Bottom row first: d e f, then a b c; the unused bytes left at zero.
        const quint32 rows[Height][Width] = {{4, 5, 6}, {1, 2, 3}};
        for (int y = 0; y < Height; ++y)
            std::memcpy(bytes + y * Stride, rows[y], sizeof rows[y]);
        wl_shm_buffer_end_access(shm);
        zwlr_screencopy_frame_v1_send_flags(frame, ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT);
        zwlr_screencopy_frame_v1_send_ready(frame, 0, 0, 0);
    }

    static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    static constexpr struct zxdg_output_manager_v1_interface XdgManagerImplementation = {
        destroy, getXdgOutput};
    static constexpr struct zxdg_output_v1_interface XdgOutputImplementation = {destroy};
    static constexpr struct zwlr_screencopy_manager_v1_interface ManagerImplementation = {
        captureOutput, nullptr, destroy};
    static constexpr struct zwlr_screencopy_frame_v1_interface FrameImplementation = {copy, destroy,
                                                                                      copy};

    QTemporaryDir runtime_;
    Answer answer_;
    wl_display* display_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

class WlrScreenCopiesTest : public QObject {
    Q_OBJECT

private slots:
    // The copy comes bottom row first from an output turned a quarter: the picture is what
    // the output shows, upright (the frame buffer a b c / d e f turned back clockwise).
    void copiesTheOutputAsShown() {
        FakeCompositor compositor(Answer::Copy);
        const auto copies = WlrScreenCopies::begin(std::chrono::seconds(10));
        QVERIFY(copies->offered());
        const QList<OutputCopy> taken = copies->take();
        QCOMPARE(taken.size(), 1);
        const QImage& picture = taken.first().picture;
        QCOMPARE(picture.size(), QSize(2, 3));
        const QRgb a = 0xFF000001, b = 0xFF000002, c = 0xFF000003, d = 0xFF000004, e = 0xFF000005,
                   f = 0xFF000006;
        const QList<QRgb> expected{d, a, e, b, f, c};
        QList<QRgb> pixels;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                pixels.append(picture.pixel(x, y));
        QCOMPARE(pixels, expected);
    }

    // A copy the compositor fails, or never makes, is a failure that says so.
    void failuresSaySo_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed") << int(Answer::Fail)
                                << QStringLiteral("the compositor failed to copy output XDG-1");
        QTest::newRow("never") << int(Answer::Never)
                               << QStringLiteral("the compositor sent no copy of XDG-1 "
                                                 "within 1 seconds");
    }

    void failuresSaySo() {
        QFETCH(int, answer);
        QFETCH(QString, message);
        FakeCompositor compositor{Answer(answer)};
        const auto copies = WlrScreenCopies::begin(std::chrono::seconds(1));
        QVERIFY(copies->offered());
        try {
            copies->take();
            QFAIL("no failure");
        } catch (const std::runtime_error& failure) {
            QVERIFY2(QString::fromUtf8(failure.what()).contains(message), failure.what());
        }
    }

    // The same connection says what each output is, whether the compositor offers the copy
    // or not: the program's sizes go by this report, and nothing asks the compositor again.
    void reportsEveryOutput_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("offered");
        QTest::newRow("screen copy offered") << int(Answer::Copy) << true;
        QTest::newRow("no screen copy (KWin, GNOME)") << int(Answer::NotOffered) << false;
        QTest::newRow("a copy never made") << int(Answer::Never) << true;
    }

    void reportsEveryOutput() {
        QFETCH(int, answer);
        QFETCH(bool, offered);
        FakeCompositor compositor{Answer(answer)};
        const auto copies = WlrScreenCopies::begin(std::chrono::seconds(1));
        QCOMPARE(copies->offered(), offered);
        const std::optional<QList<OutputReport>> outputs = copies->outputs();
        QVERIFY(outputs.has_value());
        QCOMPARE(outputs->size(), 1);
        const OutputReport& output = outputs->first();
        QCOMPARE(output.name, QStringLiteral("XDG-1"));
        QCOMPARE(output.mode, QSize(ModeWidth, ModeHeight));
        QCOMPARE(output.scale, Scale);
        QCOMPARE(output.transform, int(WL_OUTPUT_TRANSFORM_90));
        QCOMPARE(output.position, Position);
        QCOMPARE(output.logical, Logical);
    }

    // No compositor to ask: no report, so that the program asks once Qt runs.
    void noCompositorNoReport() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", "duskell-test-nobody");
        qunsetenv("WAYLAND_SOCKET");
        const auto copies = WlrScreenCopies::begin(std::chrono::seconds(1));
        QVERIFY(!copies->offered());
        QVERIFY(!copies->outputs().has_value());
    }
};

QTEST_APPLESS_MAIN(WlrScreenCopiesTest)
#include "tst_wlrscreencopies.moc"
