/*
 * Acts as a virtual HID device over a line protocol on two file descriptors. create writes a
 * "plugged" line with the hex vendor id, product id and descriptor; destroy writes "unplugged";
 * sendInput writes "notify" with a hex value made from the report. nextOutput reads "write" lines
 * and turns their hex values back into reports. Incoming bytes wait in buffer_ until a whole line
 * is there. ended_ latches at end of input, and created_ gates traffic both ways.
 */
#include "tests/e2e/platform/GattStdioDevice.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/GattTavroLink.h"

namespace e2e {

// Two lower-case digits per byte, high nibble first: {0x1A, 0x05} gives "1a05".
std::string GattStdioDevice::hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Either case is accepted. An odd length or a non-hex digit gives nullopt, and empty text gives an
// empty vector.
std::optional<std::vector<std::uint8_t>> GattStdioDevice::bytes(const std::string& text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

bool GattStdioDevice::emit(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // Loops over partial writes and retries EINTR. A zero count or another error reports the
        // line as not sent.
        const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool GattStdioDevice::create(const VirtualHidIdentity& identity, const std::vector<std::uint8_t>& descriptor,
                             std::string* error) {
    char ids[16];
    // "%04x %04x" needs 9 characters plus the terminator, within the 16 bytes.
    std::snprintf(ids, sizeof ids, "%04x %04x", identity.vendorId, identity.productId);
    if (!emit(std::string("plugged ") + ids + " " + hex(descriptor))) {
        if (error) *error = "the peripheral's end is closed";
        return false;
    }
    created_ = true;
    return true;
}

void GattStdioDevice::destroy() {
    // A second destroy writes nothing.
    if (!created_) return;
    created_ = false;
    emit("unplugged");
}

std::optional<std::string> GattStdioDevice::takeLine() {
    const auto end = buffer_.find('\n');
    // A line without its newline stays buffered for a later call.
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
}

std::optional<std::vector<std::uint8_t>> GattStdioDevice::nextOutput(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (const auto line = takeLine()) {
            // Anything but a well-formed write is skipped, as a device skips
            // what it does not understand.
            if (line->rfind("write ", 0) != 0) continue;
            const auto value = bytes(line->substr(6));
            // Writes that arrive while unplugged are dropped.
            if (value && created_) return sim::GattTavroLink::reportFromValue(*value, io_);
        }
        if (ended_) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At zero left, poll returns at once instead of waiting.
        if (left.count() < 0) return std::nullopt;
        pollfd p{in_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[512];
        const ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of input or a read error latches ended_. The loop then exits through the ended_
        // check, and a trailing fragment without a newline is never returned.
        if (n <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool GattStdioDevice::sendInput(const std::vector<std::uint8_t>& report) {
    if (!created_) return false;
    return emit("notify " + hex(sim::GattTavroLink::valueFromReport(report, io_)));
}

}  // namespace e2e
