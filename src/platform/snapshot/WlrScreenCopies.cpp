/*
 * Copies what each Wayland output shows into shared memory, on a separate connection and thread,
 * and gathers what the compositor says of its outputs. The thread first learns the globals, then
 * asks for the copies, then settles the output reports, and at last turns finished frames into
 * pictures. Listener callbacks fill one record per output while pump() dispatches events; a copy
 * ends in either a ready mark or a failure text. Callers wait on three flags raised in that order:
 * offer known, reports known, done. One deadline spans all of it, and a failure raises all three
 * flags, so no caller is left waiting.
 */
#include "platform/snapshot/WlrScreenCopies.h"
#include "platform/snapshot/ScreencopyPicture.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QtGlobal>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace duskell {

namespace {

using Clock = std::chrono::steady_clock;

// The versions whose events the listeners below handle.
constexpr quint32 ScreencopyVersion = 3;
constexpr quint32 OutputVersion = 4;
constexpr quint32 XdgOutputManagerVersion = 3;

// Shared memory a picture lies in, let go of with the picture.
struct Mapping {
    void* address;
    size_t length;

    // QImage calls this when the last image sharing the pixels is gone, which may be long after
    // the worker, its connection and the memfd descriptor are. A mapping outlives the closing of
    // its descriptor, so it needs nothing else kept alive.
    static void release(void* info) {
        auto* mapping = static_cast<Mapping*>(info);
        ::munmap(mapping->address, mapping->length);
        delete mapping;
    }
};

// One output and its copy, from its global to the pixels.
struct Output {
    // The registry's number for this output, the one thing globalRemoved() is told when the output
    // goes.
    quint32 globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    QString name;
    QPoint logicalOrigin;
    bool logicalOriginKnown = false; // from xdg-output; else wl_output's position
    OutputTransform transform = OutputTransform::Normal;
    OutputReport report; // all the compositor says of the output, for the program's sizes

    zwlr_screencopy_frame_v1* frame = nullptr;
    bool shmOffered = false;
    ScreencopyPixels pixels;
    int memory = -1; // anonymous memory (memfd): no file anywhere
    // MAP_FAILED means there is nothing to unmap here: either no mapping was made yet, or
    // pictures() has handed it to a QImage.
    void* mapped = MAP_FAILED;
    wl_buffer* buffer = nullptr;
    // Set on the first try, even one that fails, so that a second event cannot make a second
    // buffer.
    bool copyAsked = false;
    bool ready = false;
    QString failure;       // why this output has no copy
    wl_shm* shm = nullptr; // the compositor's shared memory, once the copy is asked for

    // A failure ends the wait as a finished copy does; pictures() tells the two apart later.
    bool finished() const { return ready || !failure.isEmpty(); }

    // The output as a message names it.
    QString label() const {
        return name.isEmpty() ? QStringLiteral("an output") : QStringLiteral("output ") + name;
    }

    void askCopy();

    // A copy can stop at any stage, so each part is let go of only if it was made.
    ~Output() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (frame)
            zwlr_screencopy_frame_v1_destroy(frame);
        if (xdgOutput)
            zxdg_output_v1_destroy(xdgOutput);
        // The release request exists from version 3 of wl_output on and tells the compositor we
        // are done. On an output bound at version 2, only our own side of the object can be
        // dropped.
        if (output) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output)) >= 3)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
        if (mapped != MAP_FAILED)
            ::munmap(mapped, size_t(pixels.byteCount()));
        if (memory >= 0)
            ::close(memory);
    }
};

// The shared memory for the copy in the format the compositor offered, and the copy asked
// for.
void Output::askCopy() {
    // Reached from the buffer event before version 3 and from buffer_done from version 3 on. An
    // output already marked as failed, for one because it was unplugged, asks for nothing.
    if (copyAsked || finished())
        return;
    copyAsked = true;
    if (!shmOffered) {
        failure = QStringLiteral("the compositor offered no shared-memory copy of %1").arg(label());
        return;
    }
    // The format, size and stride come from the compositor, so they are checked before any memory
    // is sized by them.
    if (const QString problem = screencopyPixelsProblem(pixels); !problem.isEmpty()) {
        failure = problem;
        return;
    }
    // Stride times height, padding included: 1080 rows of 7680 bytes make 8,294,400. The same
    // figure sizes the file, the mapping, the pool and the later unmapping, so they must all go by
    // byteCount().
    const qsizetype bytes = pixels.byteCount();
    // wl_shm takes sizes as signed 32-bit numbers. A total within 2,147,483,647 also keeps the
    // stride within range, so the narrowing casts below lose nothing.
    if (bytes > std::numeric_limits<int32_t>::max()) {
        failure = QStringLiteral("the copy of %1 would take %2 bytes, more than Wayland "
                                 "shares at once")
                      .arg(label())
                      .arg(bytes);
        return;
    }
    // Sealing has to be allowed when the memory is made, or the F_ADD_SEALS below would be
    // refused. A new memfd is empty, so ftruncate() must give it its length before anyone touches
    // the mapping.
    memory = ::memfd_create("duskell-screen-copy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0 || ::ftruncate(memory, off_t(bytes)) != 0) {
        failure = QStringLiteral("no memory for the copy of %1 (%2)")
                      .arg(label(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Shared, not private: the compositor writes through a mapping of its own, and its pixels must
    // show up in this one.
    mapped = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (mapped == MAP_FAILED) {
        failure = QStringLiteral("no memory for the copy of %1 (%2)")
                      .arg(label(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The compositor may only write into it: a size that cannot shrink under it.
    ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory, int32_t(bytes));
    buffer = wl_shm_pool_create_buffer(pool, 0, pixels.size.width(), pixels.size.height(),
                                       int32_t(pixels.stride), pixels.format);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
    // This only queues the request. The next pump() flushes it, and the frame's ready or failed
    // event answers it.
    zwlr_screencopy_frame_v1_copy(frame, buffer);
}

} // namespace

// Owns the connection and the thread that drives it. Once the thread runs, it alone touches the
// Wayland objects and the output records until it is joined; callers see only the results kept
// under mutex_.
class WlrScreenCopies::Worker {
public:
    // The deadline counts from here and is shared by all steps: of a limit of 5 seconds, a
    // compositor that takes 2 to list its globals leaves 3 for the rest.
    explicit Worker(std::chrono::milliseconds timeLimit)
        : timeLimit_(timeLimit), deadline_(Clock::now() + timeLimit) {
        if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            stopPipe_[0] = stopPipe_[1] = -1;
        // WAYLAND_SOCKET hands one connection to one client (Qt's); without it, a connection
        // of our own to the compositor Qt will connect to.
        if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
            display_ = nullptr;
        else
            display_ = wl_display_connect(nullptr);
        if (!display_ || stopPipe_[0] < 0) {
            // With no thread to answer, the flags are raised here: offered() says false, outputs()
            // gives none and take() throws this text, all without waiting.
            settle(false, QStringLiteral("no connection of its own to the Wayland compositor"));
            return;
        }
        // Started last, since run() uses the display, the pipe and the deadline from its first
        // step.
        thread_ = std::thread([this] { run(); });
    }

    ~Worker() {
        // The byte wakes pump() out of its poll, so the join need not last until the deadline.
        // After take() the thread is already joined and this is skipped.
        if (thread_.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
            thread_.join();
        }
        // Wayland objects must go before the connection they belong to, so the outputs and
        // managers are destroyed first and the display is disconnected last.
        outputs_.clear();
        if (screencopy_)
            zwlr_screencopy_manager_v1_destroy(screencopy_);
        if (xdgOutputs_)
            zxdg_output_manager_v1_destroy(xdgOutputs_);
        if (shm_)
            wl_shm_destroy(shm_);
        if (registry_)
            wl_registry_destroy(registry_);
        if (display_)
            wl_display_disconnect(display_);
        for (int end : stopPipe_)
            if (end >= 0)
                ::close(end);
    }

    bool offered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return globalsKnown_; });
        return offered_;
    }

    std::optional<QList<OutputReport>> outputs() {
        std::unique_lock lock(mutex_);
        // Also raised by settle() on failure; reports_ then still holds none unless
        // settleOutputs() had run before things went wrong.
        changed_.wait(lock, [this] { return reportsKnown_; });
        return reports_;
    }

    QList<OutputCopy> take() {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return done_; });
        }
        // Past the join nothing else writes failure_ or copies_, so they are read without the
        // lock.
        if (thread_.joinable())
            thread_.join();
        if (!failure_.isEmpty())
            throw std::runtime_error(failure_.toStdString());
        // Moves the pictures out: a second call would find an empty list, though a failure would
        // be thrown again.
        return std::exchange(copies_, {});
    }

private:
    // The thread: the globals, one copy per output, and the pixels, or the failure.
    void run() {
        QString failure;
        // An exception that left the thread's function would end the program, so the failure is
        // kept as text and thrown again in take(), on the caller's thread.
        try {
            registry_ = wl_display_get_registry(display_);
            wl_registry_add_listener(registry_, &RegistryListener, this);
            // The compositor answers requests in order, so once this sync is answered all the
            // globals it had at the start have been through global().
            roundTrip();
            // Both are needed: the screencopy manager makes the frames, and wl_shm makes the
            // buffers they are written into.
            const bool copyOffered = screencopy_ && shm_;
            if (copyOffered && !outputs_.empty()) {
                capturing_ = true;
                for (const auto& output : outputs_)
                    capture(*output);
            }
            // Settled before the second round trip, so that offered() waits for only one.
            settleOffer(copyOffered);
            // Each output's own events and xdg-output's come after the globals: one more round
            // trip, while the copies are under way, makes sure they are here. That report
            // serves every path, the screen copy's or not.
            roundTrip();
            settleOutputs();
            if (!copyOffered) {
                settle(false, QStringLiteral("the compositor offers no screen copy"));
                return;
            }
            // Checked after settleOutputs(): outputs() then answers an empty list rather than
            // none, while take() throws.
            if (outputs_.empty())
                throw std::runtime_error("the compositor has no output to copy");
            while (!allFinished())
                pump();
            // Written without the lock, which holds because readers wait for done_, and settle()
            // raises that under the lock afterwards.
            copies_ = pictures();
        } catch (const std::exception& what) {
            failure = QString::fromStdString(what.what());
        }
        // Offered where the compositor listed the screen copy before anything went wrong.
        settle(screencopy_ && shm_, failure);
    }

    void settle(bool offered, const QString& failure) {
        std::lock_guard lock(mutex_);
        // An answer already given to offered() must not change. If the copy was offered and the
        // connection then broke, offered() stays true and take() reports the break.
        if (!globalsKnown_)
            offered_ = offered;
        globalsKnown_ = true;
        reportsKnown_ = true; // none, where the compositor did not answer in time
        failure_ = failure;
        done_ = true;
        changed_.notify_all();
    }

    void settleOffer(bool offered) {
        std::lock_guard lock(mutex_);
        offered_ = offered;
        globalsKnown_ = true;
        changed_.notify_all();
    }

    void settleOutputs() {
        QList<OutputReport> reports;
        // An output with no current mode yet has no size to report and is left out. The reports
        // are copies, so events that come later do not change what outputs() returns.
        for (const auto& output : outputs_)
            if (!output->report.mode.isEmpty())
                reports.append(output->report);
        std::lock_guard lock(mutex_);
        reports_ = reports;
        reportsKnown_ = true;
        changed_.notify_all();
    }

    // Sends what is waiting and handles what comes, once, without waiting past the time
    // limit or a stop.
    void pump() {
        // libwayland lets a thread prepare to read only when its queue is empty, so events already
        // queued are handled first. Once prepared, each way out must either read or cancel.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0)
                broken();
        short events = POLLIN;
        if (wl_display_flush(display_) < 0) {
            // EAGAIN means the socket is full, not broken: the poll then also waits for room to
            // write, and the next pump() flushes the rest.
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                broken();
            }
            events |= POLLOUT;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        // Compared in whole milliseconds, so less than one left counts as none.
        if (left.count() <= 0) {
            wl_display_cancel_read(display_);
            throw std::runtime_error(silence().toStdString());
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), events, 0}, {stopPipe_[0], POLLIN, 0}};
        // Waits at most a second at a time: with 350 ms left it waits 350, with 4000 left it waits
        // 1000 and the caller's loop comes round again.
        const int ready = ::poll(fds, 2, int(qMin<qint64>(left.count(), 1000)));
        // The stop is looked at before the display, so a busy compositor cannot hold up the
        // destructor.
        if (ready > 0 && fds[1].revents) {
            wl_display_cancel_read(display_);
            throw std::runtime_error("the copies were no longer needed");
        }
        // Errors and hang-ups are read too, since the read is what turns them into a failure. If
        // only room to write came, the prepared read is cancelled.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display_) < 0)
                broken();
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0)
            broken();
    }

    // Stands in for wl_display_roundtrip(), which would wait with no regard for the deadline or
    // the stop pipe.
    void roundTrip() {
        wl_callback* sync = wl_display_sync(display_);
        bool answered = false;
        static const wl_callback_listener listener = {[](void* data, wl_callback*, uint32_t) {
            *static_cast<bool*>(data) = true;
        }};
        wl_callback_add_listener(sync, &listener, &answered);
        try {
            while (!answered)
                pump();
        } catch (...) {
            // The callback points at `answered` on this stack frame, so it must not outlive the
            // function, even when pump() throws.
            wl_callback_destroy(sync);
            throw;
        }
        wl_callback_destroy(sync);
    }

    [[noreturn]] void broken() {
        // The display's own error comes first, as errno may be unset when the connection had
        // already failed earlier.
        const int error = wl_display_get_error(display_);
        throw std::runtime_error(
            QStringLiteral("the connection to the Wayland compositor broke (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(error ? error : errno)))
                .toStdString());
    }

    QString silence() const {
        QStringList waiting;
        // Names only the outputs still awaited. Before any output is known the list is empty, and
        // the message speaks of outputs in general.
        for (const auto& output : outputs_)
            if (!output->finished())
                waiting.append(output->name.isEmpty() ? QStringLiteral("an output") : output->name);
        return QStringLiteral("the compositor sent no copy of %1 within %2 seconds")
            .arg(waiting.isEmpty() ? QStringLiteral("its outputs")
                                   : waiting.join(QStringLiteral(", ")))
            .arg(timeLimit_.count() / 1000);
    }

    bool allFinished() const {
        for (const auto& output : outputs_)
            if (!output->finished())
                return false;
        return true;
    }

    void capture(Output& output) {
        // Without the pointer: it belongs to the live screen, not to the frozen one.
        output.shm = shm_;
        output.frame = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, output.output);
        zwlr_screencopy_frame_v1_add_listener(output.frame, &FrameListener, &output);
    }

    QList<OutputCopy> pictures() {
        QList<OutputCopy> copies;
        for (const auto& output : outputs_) {
            // All or nothing: one failed output fails the whole take, and pictures already made
            // free their memory as the list goes.
            if (!output->failure.isEmpty())
                throw std::runtime_error(output->failure.toStdString());
            // The frame's events do not tell how the output is turned; wl_output's geometry does.
            // It must be in place before the two calls below, which decide by it whether the
            // pixels can be used as they lie.
            output->pixels.transform = output->transform;
            auto* bytes = static_cast<uchar*>(output->mapped);
            QImage picture;
            if (makeShownInPlace(bytes, output->pixels)) {
                // The shared memory is the picture: no copy of a whole screen while Qt starts.
                // The compositor wrote it and is done with it; the picture unmaps it.
                const QSize size = output->pixels.size;
                auto* mapping = new Mapping{output->mapped, size_t(output->pixels.byteCount())};
                picture = QImage(bytes, size.width(), size.height(), output->pixels.stride,
                                 QImage::Format_RGB32, &Mapping::release, mapping);
                // The mapping now belongs to the picture. Left set, it would be unmapped by
                // ~Output() while the picture still uses it.
                output->mapped = MAP_FAILED;
            } else {
                // The size asked for is the shown size itself, so nothing is stretched. The
                // mapping stays with the output and goes with it.
                picture = screencopyImage(bytes, output->pixels, shownSize(output->pixels));
            }
            copies.append({output->name, output->logicalOrigin, picture});
        }
        return copies;
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* self = static_cast<Worker*>(data);
        // Binds at the lower of the two versions: 5 offered against 3 handled gives 3, and 1
        // offered gives 1. A higher one could bring events the listeners have no entry for.
        const auto bind = [&](const wl_interface* kind, uint32_t highest) {
            return wl_registry_bind(registry, name, kind, qMin(version, highest));
        };
        if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
                bind(&zwlr_screencopy_manager_v1_interface, ScreencopyVersion));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            self->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
                bind(&zxdg_output_manager_v1_interface, XdgOutputManagerVersion));
            // Globals come in no set order. Outputs listed before this manager get their
            // xdg-output here, those listed after it get theirs as they are bound.
            for (const auto& output : self->outputs_)
                self->describe(*output);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // Held by pointer because the listeners keep this address; it stays the same when the
            // vector grows.
            auto output = std::make_unique<Output>();
            output->globalName = name;
            output->output = static_cast<wl_output*>(bind(&wl_output_interface, OutputVersion));
            wl_output_add_listener(output->output, &OutputListener, output.get());
            self->describe(*output);
            // An output that comes after the copies were asked for is not copied: it was not
            // there when the program started.
            if (self->capturing_)
                return;
            self->outputs_.push_back(std::move(output));
        }
    }

    void describe(Output& output) {
        // Called from both places in global(), so it does nothing until the manager is known and
        // nothing again once the output has its xdg-output.
        if (!xdgOutputs_ || output.xdgOutput)
            return;
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &XdgOutputListener, &output);
    }

    static void globalRemoved(void* data, wl_registry*, uint32_t name) {
        auto* self = static_cast<Worker*>(data);
        // A copy that was already finished is kept, since its pixels no longer depend on the
        // output.
        for (const auto& output : self->outputs_)
            if (output->globalName == name && !output->finished())
                output->failure =
                    QStringLiteral("%1 went away while it was copied").arg(output->label());
    }

    static constexpr wl_registry_listener RegistryListener = {global, globalRemoved};

    static constexpr wl_output_listener OutputListener = {
        // geometry: its position, and how it is turned
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t transform) {
            auto* output = static_cast<Output*>(data);
            output->transform = OutputTransform(transform);
            output->report.transform = transform;
            output->report.position = QPoint(x, y);
            // Only a stand-by for compositors without xdg-output. The two events may come in
            // either order, and the logical position must win in both.
            if (!output->logicalOriginKnown)
                output->logicalOrigin = QPoint(x, y);
        },
        // mode: the current one is the output's size in device pixels
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            // A compositor may list other modes as well; only the current one gives the output's
            // size.
            if (flags & WL_OUTPUT_MODE_CURRENT)
                static_cast<Output*>(data)->report.mode = QSize(width, height);
        },
        [](void*, wl_output*) {}, // done
        [](void* data, wl_output*, int32_t factor) {
            static_cast<Output*>(data)->report.scale = factor;
        },
        [](void* data, wl_output*, const char* name) {
            auto* output = static_cast<Output*>(data);
            // Gives way to xdg-output's name, which overwrites whatever is there. Whichever event
            // comes first, the xdg-output name is the one that stays.
            if (output->name.isEmpty())
                output->name = QString::fromUtf8(name);
            if (output->report.name.isEmpty())
                output->report.name = QString::fromUtf8(name);
        },
        [](void*, wl_output*, const char*) {}, // description
    };

    static constexpr zxdg_output_v1_listener XdgOutputListener = {
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            auto* output = static_cast<Output*>(data);
            output->logicalOrigin = QPoint(x, y);
            output->logicalOriginKnown = true;
            // Moving keeps the size and setting the size keeps the corner, so position and size
            // may arrive in either order.
            output->report.logical.moveTopLeft(QPoint(x, y));
        },
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            static_cast<Output*>(data)->report.logical.setSize(QSize(width, height));
        },
        [](void*, zxdg_output_v1*) {}, // done
        // The name Qt gives the screen, where the compositor says it here.
        [](void* data, zxdg_output_v1*, const char* name) {
            auto* output = static_cast<Output*>(data);
            output->name = QString::fromUtf8(name);
            output->report.name = output->name;
        },
        [](void*, zxdg_output_v1*, const char*) {}, // description
    };

    // A frame first describes its buffer, then buffer_done (from version 3) lets askCopy() send
    // the copy, and flags and ready or failed follow. The listener data is the Output, so a frame
    // must not outlive it.
    static constexpr zwlr_screencopy_frame_v1_listener FrameListener = {
        // buffer: a shared-memory copy in this format and size
        [](void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
           uint32_t height, uint32_t stride) {
            auto* output = static_cast<Output*>(data);
            output->shmOffered = true;
            output->pixels.format = format;
            // Capped at 1,073,741,824 so that the cast to int cannot turn negative, as a width of
            // 3,000,000,000 would.
            output->pixels.size =
                QSize(int(qMin<uint32_t>(width, 1u << 30)), int(qMin<uint32_t>(height, 1u << 30)));
            output->pixels.stride = qsizetype(stride);
            // Before version 3 no buffer_done follows: the copy is asked for now.
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(frame)) < 3)
                output->askCopy();
        },
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
            static_cast<Output*>(data)->pixels.yInverted =
                flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
            // The pixels are complete only from this event on; until then the mapping must not be
            // read.
            static_cast<Output*>(data)->ready = true;
        },
        [](void* data, zwlr_screencopy_frame_v1*) {
            auto* output = static_cast<Output*>(data);
            output->failure =
                QStringLiteral("the compositor failed to copy %1").arg(output->label());
        },
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}, // damage
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}, // DMA buffers
        [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Output*>(data)->askCopy(); },
    };

    std::chrono::milliseconds timeLimit_;
    Clock::time_point deadline_;
    int stopPipe_[2] = {-1, -1};
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    bool capturing_ = false; // the copies are asked for: later outputs are not copied
    std::thread thread_;

    // Guards the flags and results below, which are all that the thread and the callers share
    // while it runs. Each flag goes from false to true once and is never lowered.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool globalsKnown_ = false;
    bool offered_ = false;
    bool reportsKnown_ = false;
    std::optional<QList<OutputReport>> reports_; // none: the compositor did not say
    bool done_ = false;
    QString failure_;
    QList<OutputCopy> copies_;
};

qsizetype copyForScreen(const QList<OutputCopy>& copies, const QString& screenName,
                        QPoint screenOrigin) {
    // Names are tried against all copies before any place is. An empty name is left out, or it
    // would match the first output the compositor gave no name.
    if (!screenName.isEmpty())
        for (qsizetype i = 0; i < copies.size(); ++i)
            if (copies[i].name == screenName)
                return i;
    // With copies at (0,0) and (1920,0), a screen at (1920,0) gets index 1. With two at (0,0), a
    // screen there gets -1.
    qsizetype found = -1;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        if (copies[i].logicalOrigin != screenOrigin)
            continue;
        if (found >= 0)
            return -1; // two outputs mirror each other there: no telling which one
        found = i;
    }
    return found;
}

WlrScreenCopies::WlrScreenCopies(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}

// Defined here because the header only declares Worker, and the pointer needs the whole class to
// delete it. Deleting it stops the thread and waits for it.
WlrScreenCopies::~WlrScreenCopies() = default;

std::unique_ptr<WlrScreenCopies> WlrScreenCopies::begin(std::chrono::milliseconds timeLimit) {
    // Uses new because the constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<WlrScreenCopies>(
        new WlrScreenCopies(std::make_unique<Worker>(timeLimit)));
}

bool WlrScreenCopies::offered() {
    return worker_->offered();
}

std::optional<QList<OutputReport>> WlrScreenCopies::outputs() {
    return worker_->outputs();
}

QList<OutputCopy> WlrScreenCopies::take() {
    return worker_->take();
}

} // namespace duskell
