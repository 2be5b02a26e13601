/*
 * Wraps one sd-bus connection: the static openers build it, fd, events and timeoutMs feed a
 * caller's poll loop, and process drains pending work, during which on_signal hands each matched
 * signal to its stored handler. Matches live in matches_ under increasing ids; each Match sits on
 * the heap so the userdata pointer given to sd-bus stays valid until its slot is unreffed. call
 * sends a method call and waits, packing the answer or an error text and errno into a Reply;
 * get_property and the typed getters read one property through it.
 */
#include "devio/platform/linux/DbusConnection.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace devio {

namespace {

// sd-bus returns negative errnos; dropping the sign lets either form give the text.
std::string errno_text(int errnum) { return std::strerror(errnum < 0 ? -errnum : errnum); }

// Each empty argument is left out and so matches any value. Example: empty sender and member, path
// "/x", interface "a.b" give "type='signal',path='/x',interface='a.b'".
std::string rule_for(const std::string& sender, const std::string& path, const std::string& interface,
                     const std::string& member) {
    std::string rule = "type='signal'";
    if (!sender.empty()) rule += ",sender='" + sender + "'";
    if (!path.empty()) rule += ",path='" + path + "'";
    if (!interface.empty()) rule += ",interface='" + interface + "'";
    if (!member.empty()) rule += ",member='" + member + "'";
    return rule;
}

// The clock sd_bus_get_timeout gives its absolute deadline on, in microseconds.
std::uint64_t now_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

DbusConnection::DbusConnection(sd_bus* bus) : bus_(bus) {}

DbusConnection::~DbusConnection() {
    // Each slot is unreffed before matches_ frees the Match its callback points to.
    for (auto& [id, match] : matches_) sd_bus_slot_unref(match->slot);
    matches_.clear();
    // Queued outgoing messages are flushed before the bus closes.
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

std::unique_ptr<DbusConnection> DbusConnection::openSystem(std::string& error) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        error = "cannot connect to the system bus: " + errno_text(r);
        return nullptr;
    }
    return std::unique_ptr<DbusConnection>(new DbusConnection(bus));
}

// Each step runs only while the previous one succeeded; a half-made bus is unreffed and error
// names the address and reason.
std::unique_ptr<DbusConnection> DbusConnection::openAddress(const std::string& address, std::string& error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        if (bus != nullptr) sd_bus_unref(bus);
        error = "cannot connect to " + address + ": " + errno_text(r);
        return nullptr;
    }
    return std::unique_ptr<DbusConnection>(new DbusConnection(bus));
}

int DbusConnection::fd() const { return sd_bus_get_fd(bus_); }

// On failure POLLIN is returned so poll still wakes for input.
short DbusConnection::events() const {
    const int e = sd_bus_get_events(bus_);
    return e < 0 ? static_cast<short>(POLLIN) : static_cast<short>(e);
}

// Turns the absolute deadline into milliseconds from now, rounded up so poll never wakes just
// short of it and spins, capped at 60 s. Example: 1500 µs left gives (1500+999)/1000 = 2 ms;
// UINT64_MAX means no deadline, so -1.
int DbusConnection::timeoutMs() const {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) return -1;
    const std::uint64_t now = now_monotonic_us();
    if (until <= now) return 0;
    const std::uint64_t ms = (until - now + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// sd_bus_process handles one item per call and returns positive while more may be pending; the
// loop stops at 0 (idle) or a negative value (broken).
bool DbusConnection::process() {
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) return true;
    }
}

// Returns 0 whatever the handler does, so sd-bus goes on; exceptions are caught here since they
// cannot pass back through sd-bus's C callback.
int DbusConnection::on_signal(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* match = static_cast<Match*>(userdata);
    if (match != nullptr && match->handler) {
        try {
            match->handler(message);
        } catch (...) {
            // A handler's failure must not end the dispatch of others.
        }
    }
    return 0;
}

DbusConnection::MatchId DbusConnection::addSignalMatch(const std::string& sender, const std::string& path,
                                                       const std::string& interface, const std::string& member,
                                                       SignalHandler handler) {
    auto match = std::make_unique<Match>();
    match->handler = std::move(handler);
    const std::string rule = rule_for(sender, path, interface, member);
    // On failure the Match is freed with its unique_ptr; ids start at 1, so 0 means none.
    if (sd_bus_add_match(bus_, &match->slot, rule.c_str(), &DbusConnection::on_signal, match.get()) < 0) return 0;
    // Ids only increase, so a stale id never removes a newer match.
    const MatchId id = nextMatch_++;
    matches_[id] = std::move(match);
    return id;
}

void DbusConnection::removeSignalMatch(MatchId id) {
    const auto found = matches_.find(id);
    if (found == matches_.end()) return;
    // The slot goes first so sd-bus drops the callback before its Match is destroyed.
    sd_bus_slot_unref(found->second->slot);
    matches_.erase(found);
}

DbusConnection::Reply DbusConnection::call(const std::string& destination, const std::string& path,
                                           const std::string& interface, const std::string& member,
                                           const Appender& append) {
    Reply reply;
    sd_bus_message* request = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &request, destination.c_str(), path.c_str(), interface.c_str(),
                                           member.c_str());
    // Owns the request so it is freed on every return; a failure building it returns without
    // sending anything.
    DbusMessagePtr owned(request);
    if (r >= 0 && append) r = append(request);
    if (r < 0) {
        reply.errnum = -r;
        reply.error = errno_text(r);
        return reply;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    // Blocks this thread until the reply or the time-out; callTimeoutUs_ of 0 takes sd-bus's
    // default.
    r = sd_bus_call(bus_, request, callTimeoutUs_, &error, &answer);
    if (r < 0) {
        reply.errnum = -r;
        // Prefers the D-Bus error name and message, falling back to the errno text.
        reply.error = sd_bus_error_is_set(&error) ? std::string(error.name) + ": " + (error.message ? error.message : "")
                                                  : errno_text(r);
        sd_bus_error_free(&error);
        return reply;
    }
    sd_bus_error_free(&error);
    reply.message.reset(answer);
    return reply;
}

// Calls Properties.Get(interface, property) and enters the variant expecting type; a mismatch
// turns the reply into an EINVAL failure, so the typed getters read the value at the message's
// position.
DbusConnection::Reply DbusConnection::get_property(const std::string& destination, const std::string& path,
                                                   const std::string& interface, const std::string& property,
                                                   const char* type) {
    Reply reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", interface.c_str(), property.c_str());
    });
    if (reply.ok() && sd_bus_message_enter_container(reply.message.get(), 'v', type) < 0) {
        reply.message.reset();
        reply.error = "property " + property + " has another type";
        reply.errnum = EINVAL;
    }
    return reply;
}

std::optional<bool> DbusConnection::getBoolProperty(const std::string& destination, const std::string& path,
                                                    const std::string& interface, const std::string& property) {
    Reply reply = get_property(destination, path, interface, property, "b");
    int value = 0;
    // sd-bus reads a 'b' value into an int.
    if (!reply.ok() || sd_bus_message_read_basic(reply.message.get(), 'b', &value) < 0) return std::nullopt;
    return value != 0;
}

std::optional<std::string> DbusConnection::getStringProperty(const std::string& destination, const std::string& path,
                                                             const std::string& interface, const std::string& property) {
    Reply reply = get_property(destination, path, interface, property, "s");
    const char* value = nullptr;
    // value points into the message, so it is copied before reply frees it.
    if (!reply.ok() || sd_bus_message_read_basic(reply.message.get(), 's', &value) < 0 || value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace devio
