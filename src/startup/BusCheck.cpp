#include "BusCheck.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dbus/dbus.h>
#include <mutex>
#include <string>
#include <thread>

namespace duskell {

struct BusCheck::Probe {
    Probe(const char* name, const char* variable, DBusBusType type)
        : name(name), variable(variable), type(type) {}
    const char* name;     // for the message: "session" or "system"
    const char* variable; // the variable that names its address
    DBusBusType type;
    std::string address; // where it is reached
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;    // guarded by mutex: the bus answered, failed, or the time was up
    bool answered = true; // guarded by mutex: false when the Hello timed out
};

namespace {

// Where Qt and libdbus find no bus, at once: a path that cannot be a socket.
constexpr const char* NoBusAddress = "unix:path=/dev/null/no-bus";

// The address libdbus and Qt would use, or empty when there is none to try.
std::string addressOf(const BusCheck::Probe& probe) {
    if (const char* named = std::getenv(probe.variable); named && *named)
        return named;
    if (probe.type == DBUS_BUS_SYSTEM)
        return "unix:path=/var/run/dbus/system_bus_socket";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string("unix:path=") + runtime + "/bus";
    return {};
}

// Connects and says Hello, as Qt would, on a private connection of our own that is then closed.
// Not dbus_bus_get_private(): that holds a lock of libdbus for as long as the bus keeps it
// waiting, and Qt's own connection would wait for that lock. A bus that is not there fails at
// once; one that accepts and never answers keeps this thread until `limit` is up.
void reach(const std::shared_ptr<BusCheck::Probe>& probe, const std::string& address,
           std::chrono::milliseconds limit) {
    DBusError error;
    dbus_error_init(&error);
    if (DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error)) {
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        if (DBusMessage* hello = dbus_message_new_method_call(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello")) {
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(
                connection, hello, static_cast<int>(limit.count()), &error);
            // Refused or failed quickly, Qt will fail as quickly; only silence counts.
            const bool answered = reply || !(dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
                                             dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT));
            if (reply)
                dbus_message_unref(reply);
            dbus_message_unref(hello);
            const std::lock_guard lock(probe->mutex);
            probe->answered = answered;
        }
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    const std::lock_guard lock(probe->mutex);
    probe->done = true;
    probe->changed.notify_all();
}

} // namespace

BusCheck::BusCheck(std::chrono::milliseconds limit)
    : session_(std::make_shared<Probe>("session", "DBUS_SESSION_BUS_ADDRESS", DBUS_BUS_SESSION)),
      system_(std::make_shared<Probe>("system", "DBUS_SYSTEM_BUS_ADDRESS", DBUS_BUS_SYSTEM)),
      started_(std::chrono::steady_clock::now()), limit_(limit) {
    for (const auto& probe : {session_, system_}) {
        probe->address = addressOf(*probe);
        if (!probe->address.empty())
            std::thread(reach, probe, probe->address, limit).detach();
        else
            probe->done = true; // no bus to try: Qt finds none either
    }
}

BusCheck::~BusCheck() = default;

void BusCheck::settle() {
    // A little past the Hello's own limit: the thread says so itself when the time is up.
    const auto deadline = started_ + limit_ + std::chrono::milliseconds(500);
    for (const auto& probe : {session_, system_}) {
        std::unique_lock lock(probe->mutex);
        if (probe->changed.wait_until(lock, deadline, [&] { return probe->done; }) &&
            probe->answered)
            continue;
        std::fprintf(
            stderr,
            "duskell: the D-Bus %s bus (%s) did not answer within %g s; going on as if there "
            "were none (what needs it will say so)\n",
            probe->name, probe->address.c_str(), static_cast<double>(limit_.count()) / 1000.0);
        ::setenv(probe->variable, NoBusAddress, 1);
    }
}

} // namespace duskell
