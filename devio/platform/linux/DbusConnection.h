#pragma once
// One connection to a D-Bus message bus through sd-bus. sd-bus objects are
// not thread-safe: make and use a connection on one thread, the one that
// polls fd() and calls process() (the HID bus's thread, beside the udev
// monitor). Method calls block that thread until the reply or the time-out.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace devio {

// Owns one reference of a message.
struct DbusMessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using DbusMessagePtr = std::unique_ptr<sd_bus_message, DbusMessageUnref>;

class DbusConnection {
public:
    // Names one signal match; 0 is none.
    using MatchId = std::uint64_t;
    using SignalHandler = std::function<void(sd_bus_message*)>;
    // Appends the arguments of a method call; returns a negative errno on failure.
    using Appender = std::function<int(sd_bus_message*)>;

    struct Reply {
        DbusMessagePtr message;  // null on failure
        std::string error;       // the D-Bus error name and text, or the errno text
        int errnum = 0;          // positive errno
        bool ok() const { return message != nullptr; }
    };

    // The system bus; null with the reason in error when it cannot be reached.
    static std::unique_ptr<DbusConnection> openSystem(std::string& error);
    // A bus at an address such as "unix:path=/tmp/x" (tests, private buses).
    static std::unique_ptr<DbusConnection> openAddress(const std::string& address, std::string& error);

    ~DbusConnection();
    DbusConnection(const DbusConnection&) = delete;
    DbusConnection& operator=(const DbusConnection&) = delete;

    // For poll(): the descriptor, the events to wait for, and how long poll
    // may wait at most (-1: no limit) before process() must run anyway.
    int fd() const;
    short events() const;
    int timeoutMs() const;
    // Reads and dispatches everything pending, without blocking.
    // False when the connection broke.
    bool process();

    // Calls handler for each matching signal while process() runs. Empty
    // arguments match anything. 0 when the match could not be installed.
    MatchId addSignalMatch(const std::string& sender, const std::string& path, const std::string& interface,
                           const std::string& member, SignalHandler handler);
    void removeSignalMatch(MatchId id);

    Reply call(const std::string& destination, const std::string& path, const std::string& interface,
               const std::string& member, const Appender& append = {});

    // org.freedesktop.DBus.Properties.Get of one property.
    std::optional<bool> getBoolProperty(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& property);
    std::optional<std::string> getStringProperty(const std::string& destination, const std::string& path,
                                                 const std::string& interface, const std::string& property);

    // Method-call time-out; sd-bus's default is 25 s.
    void setCallTimeout(std::uint64_t microseconds) { callTimeoutUs_ = microseconds; }
    sd_bus* raw() const { return bus_; }

private:
    struct Match {
        sd_bus_slot* slot = nullptr;
        SignalHandler handler;
    };
    explicit DbusConnection(sd_bus* bus);
    static int on_signal(sd_bus_message* message, void* userdata, sd_bus_error* error);
    Reply get_property(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& property, const char* type);

    sd_bus* bus_ = nullptr;
    std::uint64_t callTimeoutUs_ = 0;
    MatchId nextMatch_ = 1;
    std::map<MatchId, std::unique_ptr<Match>> matches_;
};

}  // namespace devio
