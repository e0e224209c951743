// The windows of a wlroots compositor through its foreign-toplevel list, against a small
// compositor of the test's own (libwayland-server, on a socket in a temporary runtime folder):
// what is listed and what is left out, the close sent to one window only, windows that close
// and appear while we look, and compositors that offer no list or stop offering it.
#include "platform/session/SessionWindows.h"

#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#include <wayland-server.h>

using namespace duskell;
using namespace duskell::sessionexit;

namespace {

// A real libwayland-server display served by one background thread. Tests call the public methods
// from their own thread; each posts a task through onThread() and waits for it, so windows_,
// managers_ and the wl_resource lists need no lock. Windows are known by their index in windows_,
// and entries are never removed, so an index stays valid after its window has closed.
class FakeCompositor {
public:
    // The environment is set before the socket is made because libwayland places the socket under
    // XDG_RUNTIME_DIR, and clients opened later find it through WAYLAND_DISPLAY. WAYLAND_SOCKET
    // has to go, since a client would take an inherited descriptor there ahead of the display's
    // name.
    explicit FakeCompositor(bool offerList = true) {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", "duskell-test-compositor");
        qunsetenv("WAYLAND_SOCKET");
        qunsetenv("DISPLAY");
        display_ = wl_display_create();
        if (wl_display_add_socket(display_, "duskell-test-compositor") != 0)
            throw std::runtime_error("no socket for the test's compositor");
        // Passing `this` as the global's data is how the static bindManager finds its compositor.
        // Without the global, clients can still connect but see no list.
        if (offerList)
            wl_global_create(display_, &zwlr_foreign_toplevel_manager_v1_interface, 3, this,
                             bindManager);
        // Started last, when the display and its global are complete; from here until the join in
        // the destructor the display belongs to this thread.
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                // Waits at most 10 ms for client traffic. Posting a task does not wake the loop,
                // so this bound is also what limits how long a task, or the stop flag, goes
                // unnoticed.
                wl_event_loop_dispatch(loop, 10);
                runTasks();
                // Sending an event only queues it in the client's buffer. This loop dispatches by
                // hand instead of using wl_display_run(), so it must flush itself, after the
                // tasks, for their events to go out in the same turn.
                wl_display_flush_clients(display_);
            }
        });
    }

    // The order matters: once the thread is joined, this thread may touch the display. Destroying
    // the clients destroys their resources, which runs managerGone and destroyHandleData; these
    // still edit managers_ and windows_, so it happens here while the members exist.
    // wl_display_destroy() does not end clients by itself.
    ~FakeCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }

    // A window opens: announced to every client with its title, app_id, parent (an index
    // into the windows opened so far, -1 for none) and, unless `complete` is false, done.
    int open(const char* title, const char* appId, int parent = -1, bool complete = true) {
        // The lambda copies the `title` and `appId` pointers, not the text. That is enough because
        // onThread() returns only after the task has run, and Window keeps std::string copies.
        return onThread([=, this] {
            const int index = int(windows_.size());
            windows_.push_back({title, appId, parent, {}, 0});
            for (wl_resource* manager : managers_)
                announce(manager, index, complete);
            return index;
        });
    }

    // Completes a window opened with `complete` false; for any other it merely repeats the event.
    void done(int index) {
        onThread([=, this] {
            for (wl_resource* handle : windows_[index].handles)
                zwlr_foreign_toplevel_handle_v1_send_done(handle);
            return 0;
        });
    }

    void retitle(int index, const char* title) {
        onThread([=, this] {
            windows_[index].title = title;
            for (wl_resource* handle : windows_[index].handles) {
                // The new title counts for a client only with the done that follows it.
                zwlr_foreign_toplevel_handle_v1_send_title(handle, title);
                zwlr_foreign_toplevel_handle_v1_send_done(handle);
            }
            return 0;
        });
    }

    // Only tells the clients. The entry stays, with its count, and each handle stays in it until
    // the client destroys it.
    void close(int index) {
        onThread([=, this] {
            for (wl_resource* handle : windows_[index].handles)
                zwlr_foreign_toplevel_handle_v1_send_closed(handle);
            return 0;
        });
    }

    // The compositor ends the list, as on its way out.
    void finish() {
        // The managers' resources are kept, unlike in stop(), where the client asked for the end.
        onThread([this] {
            for (wl_resource* manager : managers_)
                zwlr_foreign_toplevel_manager_v1_send_finished(manager);
            return 0;
        });
    }

    // How many times each window was asked to close, in the order they were opened.
    std::vector<int> closeRequests() {
        // Filled by reference from the other thread, which is sound because onThread() waits. The
        // counts cover requests the compositor has dispatched by then, and closed windows keep
        // their place: four opened windows give four numbers even if one has closed.
        std::vector<int> counts;
        onThread([&, this] {
            for (const Window& window : windows_)
                counts.push_back(window.closeRequests);
            return 0;
        });
        return counts;
    }

private:
    struct Window {
        std::string title, appId;
        int parent;
        std::vector<wl_resource*> handles; // one per client's manager
        int closeRequests;
    };
    // One per handle, owned by the wl_resource and deleted in destroyHandleData. It holds an index
    // and not a Window pointer, because windows_ moves its elements when it grows.
    struct HandleData {
        FakeCompositor* self;
        int index;
    };

    // Runs `task` on the compositor's thread and returns its result; an exception from the task is
    // rethrown here by get(). Calling it from a task or a request handler would wait forever, as
    // that same thread would have to run the new task. Tasks with nothing to tell return 0.
    int onThread(std::function<int()> task) {
        std::packaged_task<int()> packaged(std::move(task));
        std::future<int> result = packaged.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(packaged));
        }
        return result.get();
    }

    // Takes the whole queue under the lock and runs it without, so posting never waits for a
    // running task. Tasks run in the order they were posted.
    void runTasks() {
        std::vector<std::packaged_task<int()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
    }

    // Introduces one window to one client. The toplevel event must come first, since it creates
    // the object on the client's side that the later events are addressed to. The id 0 lets the
    // server pick a new one.
    void announce(wl_resource* manager, int index, bool complete) {
        wl_client* client = wl_resource_get_client(manager);
        wl_resource* handle = wl_resource_create(client, &zwlr_foreign_toplevel_handle_v1_interface,
                                                 wl_resource_get_version(manager), 0);
        wl_resource_set_implementation(handle, &HandleImplementation, new HandleData{this, index},
                                       destroyHandleData);
        Window& window = windows_[index];
        window.handles.push_back(handle);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
        zwlr_foreign_toplevel_handle_v1_send_title(handle, window.title.c_str());
        zwlr_foreign_toplevel_handle_v1_send_app_id(handle, window.appId.c_str());
        wl_array states;
        wl_array_init(&states);
        zwlr_foreign_toplevel_handle_v1_send_state(handle, &states);
        wl_array_release(&states);
        // An object can only be named to the client that owns it, so the parent's handle for this
        // same client is looked up. Parents have lower indexes and were announced earlier; if the
        // client has already destroyed that handle, no parent is sent.
        if (window.parent >= 0) {
            for (wl_resource* parent : windows_[window.parent].handles) {
                if (wl_resource_get_client(parent) == client)
                    zwlr_foreign_toplevel_handle_v1_send_parent(handle, parent);
            }
        }
        if (complete)
            zwlr_foreign_toplevel_handle_v1_send_done(handle);
    }

    // Runs inside the event loop's dispatch, so on the compositor's thread. A client that connects
    // late gets the windows opened so far in order, each with done, even one that was opened
    // incomplete.
    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        auto* self = static_cast<FakeCompositor*>(data);
        wl_resource* manager = wl_resource_create(
            client, &zwlr_foreign_toplevel_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(manager, &ManagerImplementation, self, managerGone);
        self->managers_.push_back(manager);
        for (int index = 0; index < int(self->windows_.size()); ++index)
            self->announce(manager, index, true);
    }
    // Runs however the manager ends, by stop() or with its client, so that later open() and
    // finish() calls do not send to a freed resource.
    static void managerGone(wl_resource* manager) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(manager));
        std::erase(self->managers_, manager);
    }
    static void stop(wl_client*, wl_resource* manager) {
        zwlr_foreign_toplevel_manager_v1_send_finished(manager);
        wl_resource_destroy(manager);
    }
    static constexpr struct zwlr_foreign_toplevel_manager_v1_interface ManagerImplementation = {
        stop};

    // Counts the request and leaves the window open; the test decides with close() whether the
    // program obeys.
    static void closeRequest(wl_client*, wl_resource* handle) {
        auto* data = static_cast<HandleData*>(wl_resource_get_user_data(handle));
        ++data->self->windows_[data->index].closeRequests;
    }
    static void destroy(wl_client*, wl_resource* handle) { wl_resource_destroy(handle); }
    // Reached from the client's destroy request and from the client's end alike. The handle leaves
    // its window's list before its data is freed.
    static void destroyHandleData(wl_resource* handle) {
        auto* data = static_cast<HandleData*>(wl_resource_get_user_data(handle));
        std::erase(data->self->windows_[data->index].handles, handle);
        delete data;
    }
    // Only close and destroy are ever asked for by the program under test.
    static constexpr struct zwlr_foreign_toplevel_handle_v1_interface HandleImplementation = {
        nullptr,      nullptr, nullptr, nullptr, nullptr,
        closeRequest, nullptr, destroy, nullptr, nullptr};

    // Declared first so that the folder outlives the other members.
    QTemporaryDir runtime_;
    wl_display* display_ = nullptr;
    std::thread thread_;
    // Written by the test's thread and read by the loop, hence atomic; mutex_ guards tasks_ alone.
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::packaged_task<int()>> tasks_;
    // Touched on the compositor's thread only.
    std::vector<Window> windows_;
    std::vector<wl_resource*> managers_;
};

QStringList names(const QList<SessionWindow>& windows) {
    QStringList result;
    for (const SessionWindow& window : windows)
        result << window.name;
    return result;
}

} // namespace

class ForeignToplevelsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. The name equals the app_id of the first window in the listing test,
    // which is how that window counts as ours.
    void init() { QGuiApplication::setDesktopFileName(QStringLiteral("org.duskell.Duskell")); }

    void listsTheWindowsButOursAndHalfAnnouncedOnes() {
        // In each test the compositor is declared before the client, so the client is destroyed
        // first, while the compositor still serves it.
        FakeCompositor compositor;
        compositor.open("Duskell", "org.duskell.Duskell");
        compositor.open("*notes.txt - Mousepad", "org.xfce.mousepad");
        compositor.open("", "featherpad");
        std::unique_ptr<SessionWindows> windows = openForeignToplevelWindows();
        QVERIFY(windows);
        std::optional<QList<SessionWindow>> listed = windows->list();
        QVERIFY(listed);
        QCOMPARE(names(*listed), QStringList({QStringLiteral("org.xfce.mousepad (\"*notes.txt - "
                                                             "Mousepad\")"),
                                              QStringLiteral("featherpad")}));
        QCOMPARE(listed->at(0).appId, QStringLiteral("org.xfce.mousepad"));
        QVERIFY(listed->at(0).canBeAsked);
        QVERIFY(listed->at(0).id != listed->at(1).id);
        QCOMPARE(windows->windowManager(), QString());

        // A window whose details have not all come yet (no done) waits for them.
        const int late = compositor.open("", "", -1, false);
        listed = windows->list();
        QVERIFY(listed);
        QCOMPARE(listed->size(), 2);
        compositor.done(late);
        // Index 2 is featherpad, since our own window, though never listed, took index 0.
        compositor.retitle(2, "notes.txt");
        listed = windows->list();
        QVERIFY(listed);
        // The nameless window is index 3, the fourth opened, and is called "window 4" although it
        // is third in this list: ours is counted too.
        QCOMPARE(names(*listed),
                 QStringList({QStringLiteral("org.xfce.mousepad (\"*notes.txt - Mousepad\")"),
                              QStringLiteral("featherpad (\"notes.txt\")"),
                              QStringLiteral("window 4")}));
    }

    void asksOneWindowOnceAndFollowsWhatCloseAndOpens() {
        FakeCompositor compositor;
        const int mousepad = compositor.open("notes.txt", "org.xfce.mousepad");
        const int featherpad = compositor.open("todo.txt", "featherpad");
        std::unique_ptr<SessionWindows> windows = openForeignToplevelWindows();
        QVERIFY(windows);
        const std::optional<QList<SessionWindow>> before = windows->list();
        QVERIFY(before && before->size() == 2);
        windows->askToClose(before->at(1));
        // A look between asking and counting, as closeRequests() sees only what has reached the
        // compositor.
        QVERIFY(windows->list());
        QCOMPARE(compositor.closeRequests(), std::vector<int>({0, 1}));

        // FeatherPad asks its question (a dialog named by its parent), Mousepad closes, and a
        // program started meanwhile opens a window.
        CloseRound round(*before, *before, std::chrono::milliseconds(0),
                         std::chrono::milliseconds(1'000), std::chrono::milliseconds(10'000));
        compositor.open("FeatherPad", "", featherpad);
        compositor.close(mousepad);
        compositor.open("~", "foot");
        const std::optional<QList<SessionWindow>> after = windows->list();
        QVERIFY(after);
        QCOMPARE(names(*after), QStringList({QStringLiteral("featherpad (\"todo.txt\")"),
                                             QStringLiteral("window 3 (\"FeatherPad\")"),
                                             QStringLiteral("foot (\"~\")")}));
        // The dialog has no app_id, so its parent is what ties it to the window that was asked.
        QCOMPARE(after->at(1).transientFor, before->at(1).id);
        QCOMPARE(round.update(*after, std::chrono::milliseconds(100)), CloseRound::State::Waiting);
        QCOMPARE(names(round.openQuestions()), QStringList({QStringLiteral("window 3 "
                                                                           "(\"FeatherPad\")")}));
        // Mousepad was in the earlier list and the two new windows are still open, so none both
        // opened and closed between the looks.
        QVERIFY(windows->cameAndWent().isEmpty());
        // Nothing else was sent to any window.
        QCOMPARE(compositor.closeRequests(), std::vector<int>({0, 1, 0, 0}));
    }

    void aQuestionAnsweredBetweenTwoLooksIsSeen() {
        FakeCompositor compositor;
        compositor.open("*notes.txt - Mousepad", "org.xfce.mousepad");
        std::unique_ptr<SessionWindows> windows = openForeignToplevelWindows();
        QVERIFY(windows);
        const std::optional<QList<SessionWindow>> before = windows->list();
        QVERIFY(before && before->size() == 1);
        windows->askToClose(before->at(0));
        CloseRound round(*before, *before, std::chrono::milliseconds(0),
                         std::chrono::milliseconds(1'000), std::chrono::milliseconds(10'000));
        // The question opens and the person answers Cancel before the next look.
        compositor.close(compositor.open("Save Changes", "org.xfce.mousepad"));
        const std::optional<QList<SessionWindow>> after = windows->list();
        QVERIFY(after);
        QCOMPARE(names(*after), names(*before));
        // Both lists are alike, so the question shows only here.
        const QList<SessionWindow> passed = windows->cameAndWent();
        QCOMPARE(names(passed),
                 QStringList({QStringLiteral("org.xfce.mousepad (\"Save Changes\")")}));
        QCOMPARE(round.update(*after, std::chrono::milliseconds(100), passed),
                 CloseRound::State::Waiting);
        // The windows are the same as at 100 ms, but 1'100 is past the round's 1'000, and the
        // state turns from Waiting to Refused.
        QCOMPARE(round.update(*after, std::chrono::milliseconds(1'100), windows->cameAndWent()),
                 CloseRound::State::Refused);
        QCOMPARE(round.reason(), CloseRound::Reason::KeptAfterQuestion);
        // Seen once only.
        QVERIFY(windows->list());
        QVERIFY(windows->cameAndWent().isEmpty());
    }

    void aCompositorWithoutTheListGivesNoWindows() {
        {
            // The inner scope ends this compositor, and its socket, before the second attempt.
            FakeCompositor compositor(false);
            QVERIFY(!openForeignToplevelWindows());
        }
        // No compositor at all on that socket any more.
        QVERIFY(!openForeignToplevelWindows());
    }

    void aListTheCompositorEndedCannotBeRead() {
        FakeCompositor compositor;
        compositor.open("notes.txt", "org.xfce.mousepad");
        std::unique_ptr<SessionWindows> windows = openForeignToplevelWindows();
        QVERIFY(windows);
        QVERIFY(windows->list());
        compositor.finish();
        // An ended list gives no value at all, which a caller can tell from an empty list of
        // windows.
        QVERIFY(!windows->list());
    }
};

// No application object is made: the tests use only QGuiApplication's static setter, and the
// compositor to connect to does not exist until a test creates it.
QTEST_APPLESS_MAIN(ForeignToplevelsTest)
#include "tst_foreigntoplevels.moc"
