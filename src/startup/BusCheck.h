#pragma once
// Reaches the session and the system D-Bus bus once, with a time limit, before anything of Qt
// does: Qt's own connection (the accessibility bridge opens it inside showFullScreen) waits for
// a bus that accepts and never answers for ever, on the main thread, over a full-screen window.
#include <chrono>
#include <memory>

namespace duskell {

class BusCheck {
public:
    // Starts reaching both buses off the main thread, each allowed `limit` to answer; returns
    // at once.
    explicit BusCheck(std::chrono::milliseconds limit);
    ~BusCheck();
    BusCheck(const BusCheck&) = delete;
    BusCheck& operator=(const BusCheck&) = delete;

    // Waits, the limit at most from the start, for both answers. A bus that has not answered
    // by then is treated as missing: one line on standard error, and this process (Qt
    // included) is pointed at an address where no bus is, so that nothing waits on it again.
    void settle();

    struct Probe; // one bus, shared with the thread that reaches it

private:
    std::shared_ptr<Probe> session_;
    std::shared_ptr<Probe> system_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds limit_;
};

} // namespace duskell
