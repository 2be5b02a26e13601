/*
 * Each command checks its bus pointer, sends one fixed 7-byte register request through
 * VarnelBus::register_command, checks the reply's length and copies fields out of it, logging
 * enter and exit lines. A null bus sets the thread error kNullBus with a description and returns
 * false without sending. A reply shorter than needed turns a successful send into a failure with
 * CommandResponseTooShort, and output pointers are written only on success.
 */
#include "devio/protocol/TVR10Command.h"

#include <algorithm>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/VarnelBus.h"

namespace devio {

namespace {

constexpr const char* kTag = "TVR10Command";

// The code of a null bus shares its number with a receiver's error reply.
constexpr ErrorCode kNullBus = static_cast<ErrorCode>(19);

const char* outcome(bool ok) { return ok ? "success" : "fail"; }

// Sets the thread error, logs the exit line and returns false, so each command can reject a null
// bus in a single return statement.
bool refuse_null(const char* fn, const char* description, const char* exit_line) {
    set_thread_error(kNullBus, 0, description);
    xLogPrint(kTag, 2, fn, "%s", exit_line);
    return false;
}

}  // namespace

bool TVR10Command::set_receiver_connection_state(VarnelBus* bus) {
    constexpr const char* fn = "devio::TVR10Command::set_receiver_connection_state";
    xLogPrint(kTag, 2, fn, "TVR10Command::set_receiver_connection_state enter");
    if (bus == nullptr) {
        return refuse_null(fn, "null device pointer passed to set_receiver_connection_state!",
                           "TVR10Command::set_receiver_connection_state exit (false, null device pointer)");
    }
    std::vector<Byte> reply;
    const bool ok = bus->register_command({0x10, 0xFF, 0x80, 0x02, 0x02, 0x00, 0x00}, reply);
    xLogPrint(kTag, 2, fn, "TVR10Command::set_receiver_connection_state exit (%s)", outcome(ok));
    return ok;
}

bool TVR10Command::read_receiver_connection_state(VarnelBus* bus, int* count, int* second) {
    constexpr const char* fn = "devio::TVR10Command::read_receiver_connection_state";
    xLogPrint(kTag, 2, fn, "TVR10Command::read_receiver_connection_state enter");
    if (bus == nullptr) {
        return refuse_null(fn, "null device pointer passed to read_receiver_connection_state!",
                           "TVR10Command::read_receiver_connection_state exit (false, null device pointer)");
    }
    std::vector<Byte> reply;
    bool ok = bus->register_command({0x10, 0xFF, 0x81, 0x02, 0x00, 0x00, 0x00}, reply);
    // Bytes 5 and 6 are read below, so the reply needs all seven bytes.
    if (ok && reply.size() < 7) {
        set_thread_error(CommandResponseTooShort);
        ok = false;
    }
    if (ok) {
        if (count != nullptr) *count = reply[5];
        if (second != nullptr) *second = reply[6];
    }
    xLogPrint(kTag, 2, fn, "TVR10Command::read_receiver_connection_state exit (%s)", outcome(ok));
    return ok;
}

bool TVR10Command::read_receiver_paired_device_name(VarnelBus* bus, int slot, std::string* name) {
    constexpr const char* fn = "devio::TVR10Command::read_receiver_paired_device_name";
    xLogPrint(kTag, 2, fn, "TVR10Command::read_receiver_paired_device_name enter");
    if (bus == nullptr) {
        return refuse_null(fn, "null device pointer passed to read_receiver_paired_device_name!",
                           "TVR10Command::read_receiver_paired_device_name exit (false, null device pointer)");
    }
    std::vector<Byte> reply;
    const Byte which = static_cast<Byte>(0x40 + slot);
    // The match list {0} requires the reply's first parameter byte to equal the request's, the
    // 0x40 + slot byte, so a reply naming another slot does not complete this request.
    bool ok = bus->register_command({0x10, 0xFF, 0x83, 0xB5, which, 0x00, 0x00}, reply, {0});
    // Sixteen bytes cover the header, the length byte at 5 and the start of the name at 6.
    if (ok && reply.size() < 16) {
        set_thread_error(CommandResponseTooShort);
        ok = false;
    }
    if (ok && name != nullptr) {
        // A length beyond the reply is cut at its end.
        const std::size_t length = std::min<std::size_t>(reply[5], reply.size() - 6);
        // Example: a 20-byte reply with byte 5 = 0x20 gives min(32, 14) = 14 name bytes, bytes 6
        // to 19.
        name->assign(reply.begin() + 6, reply.begin() + 6 + static_cast<std::ptrdiff_t>(length));
    }
    xLogPrint(kTag, 2, fn, "TVR10Command::read_receiver_paired_device_name exit (%s)", outcome(ok));
    return ok;
}

}  // namespace devio
