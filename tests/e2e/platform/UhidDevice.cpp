/*
 * Drives a Linux uhid virtual HID device through one file descriptor. create opens /dev/uhid and
 * writes a single UHID_CREATE2 event that carries the name, bus, uniq string, ids and report
 * descriptor. destroy writes UHID_DESTROY and closes the descriptor. fd_ is the only state, and
 * fd_ >= 0 means the device exists, so create first destroys any earlier incarnation. While the
 * device exists, nextOutput reads kernel events until an output report comes, and sendInput writes
 * one UHID_INPUT2 event per report, always as a whole uhid_event struct.
 */
#include "tests/e2e/platform/UhidDevice.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace e2e {

// The destructor removes the device from the kernel; copying is deleted, so no second object can
// close the same descriptor.
UhidDevice::~UhidDevice() { destroy(); }

bool UhidDevice::create(const UhidIdentity& identity, const std::vector<std::uint8_t>& descriptor,
                        std::string* error) {
    // Any earlier device is removed first, so a second create replaces it instead of leaking its
    // descriptor.
    destroy();
    // rd_data holds at most HID_MAX_DESCRIPTOR_SIZE bytes, and the memcpy below depends on this
    // check.
    if (descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        *error = "descriptor too long";
        return false;
    }
    uhid_event ev{};
    // strncpy copies at most size-1 bytes into the zeroed event, so a uniq of size-1 or more bytes
    // would be cut; it is refused instead. The name, unlike uniq, is cut to fit without an error.
    if (link_.uniq.size() >= sizeof ev.u.create2.uniq) {
        *error = "uniq too long";
        return false;
    }
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        *error = std::string("open /dev/uhid: ") + std::strerror(errno);
        return false;
    }
    ev.type = UHID_CREATE2;
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), identity.name.c_str(), sizeof ev.u.create2.name - 1);
    ev.u.create2.rd_size = static_cast<__u16>(descriptor.size());
    std::memcpy(ev.u.create2.rd_data, descriptor.data(), descriptor.size());
    // Only two buses are possible here: anything that is not Bluetooth is presented as USB.
    ev.u.create2.bus = link_.bus == VirtualHidBus::Bluetooth ? BUS_BLUETOOTH : BUS_USB;
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.uniq), link_.uniq.c_str(), sizeof ev.u.create2.uniq - 1);
    ev.u.create2.vendor = identity.vendorId;
    ev.u.create2.product = identity.productId;
    ev.u.create2.version = identity.version;
    // A short or failed write means no device was created; closing and resetting fd_ keeps
    // created() false.
    if (::write(fd_, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
        *error = std::string("UHID_CREATE2: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void UhidDevice::destroy() {
    // With no device this returns at once, so repeated calls do nothing.
    if (fd_ < 0) return;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    // The result is ignored because the descriptor is closed either way.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &ev, sizeof ev);
    ::close(fd_);
    fd_ = -1;
}

std::optional<std::vector<std::uint8_t>> UhidDevice::nextOutput(std::chrono::milliseconds timeout) {
    // One fixed deadline, so skipped non-output events do not extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The time left is recomputed on each pass and clamped at zero. For example, with a 100 ms
        // limit and 30 ms spent skipping a start event, poll waits 70 ms; once the deadline has
        // passed, it polls without blocking instead of getting a negative, endless timeout.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        // An interrupted poll is retried with the time that remains.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        uhid_event ev{};
        if (::read(fd_, &ev, sizeof ev) <= 0) return std::nullopt;
        if (ev.type != UHID_OUTPUT) continue;  // start, open, close, ...
        // Only output.size bytes of the fixed buffer are copied; the report id comes first.
        return std::vector<std::uint8_t>(ev.u.output.data, ev.u.output.data + ev.u.output.size);
    }
    return std::nullopt;
}

bool UhidDevice::sendInput(const std::vector<std::uint8_t>& report) {
    // A report longer than UHID_DATA_MAX would overflow input2.data, so it is refused before
    // anything is written.
    if (fd_ < 0 || report.size() > UHID_DATA_MAX) return false;
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<__u16>(report.size());
    std::memcpy(ev.u.input2.data, report.data(), report.size());
    return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

}  // namespace e2e
