/*
 * Implements the hidraw handle on a Linux descriptor. Every call that touches the descriptor first
 * registers through Use, which counts users under the mutex. close() refuses new users, rings the
 * close doorbell, waits for the count to reach zero, saves the queued reports and only then closes
 * the descriptor. Reads and writes block in poll() with a deadline and go back to the top of their
 * loop whenever a doorbell fires, so the stop_ and closed_ flags choose the result. Metadata calls
 * use hidraw ioctls and fall back on the uevent text in facts_ while the device is still present.
 */
#include "devio/platform/linux/HidrawHandle.h"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devio/platform/HidCollectionCapsBuilder.h"
#include "devio/platform/HidDescriptorParser.h"
#include "devio/platform/HidText.h"
#include "devio/platform/linux/HidUevent.h"

namespace devio {

namespace {

using Clock = std::chrono::steady_clock;

// poll() time-out for what is left until the deadline; -1 waits for ever.
int remainingMs(bool forever, Clock::time_point deadline) {
    if (forever) return -1;
    // Rounds up, so 0.3 ms left waits 1 ms instead of 0; large remainders are capped at 2^30 ms to
    // fit poll()'s int argument.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Larger than any report a hidraw node hands out (the kernel's HID buffer).
constexpr std::size_t kLargestReport = 16384;
// The kernel queues at most 64 reports per open node.
constexpr int kMostQueued = 64;

bool deviceLeft(int error) { return error == ENODEV || error == EIO || error == ESHUTDOWN; }

// What the USB host reports when a present device refused or lost one transfer.
bool transferFailed(int error) { return error == EPIPE || error == ETIMEDOUT || error == EPROTO; }

HostError errnoValue() { return static_cast<HostError>(errno); }

// A node whose device left hangs up at once.
bool nodeStillThere(int fd) {
    // A zero time-out makes this a probe that never blocks; a failing poll() also counts as the
    // node being gone.
    pollfd probe{fd, POLLOUT, 0};
    return ::poll(&probe, 1, 0) >= 0 && (probe.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace

HidIoStatus HidrawHandle::writeFailure(int error, bool nodeStillThere) {
    // A present device's transport error is one failed transfer, which the caller may retry.
    if (error == EIO && nodeStillThere) return HidIoStatus::TransferFailed;
    // EIO only gets here when the node hung up, so it counts as Gone: (EIO, false) gives Gone,
    // (EIO, true) TransferFailed, (EPIPE, either) TransferFailed, ENOENT Error.
    if (deviceLeft(error)) return HidIoStatus::Gone;
    if (transferFailed(error)) return HidIoStatus::TransferFailed;
    return HidIoStatus::Error;
}

class HidrawHandle::Use {
public:
    // ok_ is fixed at construction, and leave() runs only when enter() counted this user, so
    // users_ stays balanced.
    explicit Use(HidrawHandle& h) : h_(h), ok_(h.enter()) {}
    ~Use() {
        if (ok_) h_.leave();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool ok() const { return ok_; }

private:
    HidrawHandle& h_;
    const bool ok_;
};

HidrawHandle::HidrawHandle(UniqueFd fd, std::string path, HidrawNodeFacts facts)
    : path_(std::move(path)), facts_(std::move(facts)), fd_(std::move(fd)) {}

HidrawHandle::~HidrawHandle() { close(); }

bool HidrawHandle::enter() {
    std::lock_guard lock(mutex_);
    // Checked under the same mutex close() sets closed_ under, so no call can start using the
    // descriptor once close() has begun waiting.
    if (closed_ || !fd_.valid()) return false;
    ++users_;
    return true;
}

void HidrawHandle::leave() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0) idle_.notify_all();
}

void HidrawHandle::close() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Wakes any poll() in readOpen() or write(), so the users close() waits for finish instead of
    // running on to their deadlines.
    closeBell_.signal();
    idle_.wait(lock, [&] { return users_ == 0; });
    // Queued reports are drained before fd_.reset(), because once the descriptor is closed they
    // can no longer be read.
    keepQueuedLocked();
    fd_.reset();
    // Wakes readKept() callers, which wait for the descriptor to be gone.
    idle_.notify_all();
}

void HidrawHandle::keepQueuedLocked() {
    if (!fd_.valid()) return;
    std::vector<std::uint8_t> buffer(kLargestReport);
    // Bounded by the per-node queue limit; each kept entry is copied at the length read()
    // returned.
    for (int n = 0; n < kMostQueued; ++n) {
        const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
        if (got <= 0) break;  // nothing more queued, or the device left with nothing queued
        kept_.emplace_back(buffer.begin(), buffer.begin() + got);
    }
}

void HidrawHandle::stopRead() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // stopRaised_ keeps the bell signalled once per raise, so the single drain() in resetStop()
    // pairs with it; repeated stopRead() calls add nothing.
    if (!stopRaised_) stopBell_.signal();
    stopRaised_ = true;
}

void HidrawHandle::resetStop() {
    std::lock_guard lock(mutex_);
    stop_ = false;
    if (stopRaised_) stopBell_.drain();
    stopRaised_ = false;
}

HostResult<HidAttributes> HidrawHandle::attributes() {
    const Use use(*this);
    if (!use.ok()) return HostResult<HidAttributes>::failure(EBADF);
    hidraw_devinfo info{};
    // The ioctl is tried first; on failure the uevent's HID_ID is used unless the errno says the
    // device left.
    if (::ioctl(fd_.get(), HIDIOCGRAWINFO, &info) == 0) {
        // The kernel declares vendor and product as signed 16-bit fields.
        return HostResult<HidAttributes>::success({static_cast<std::uint16_t>(info.vendor),
                                                   static_cast<std::uint16_t>(info.product), facts_.version});
    }
    const HostError error = errnoValue();
    if (deviceLeft(static_cast<int>(error))) return HostResult<HidAttributes>::failure(error);
    if (const auto ids = HidUevent::ids(facts_.hidUevent)) {
        return HostResult<HidAttributes>::success({ids->vendorId, ids->productId, facts_.version});
    }
    return HostResult<HidAttributes>::failure(error);
}

HostResult<std::vector<std::uint8_t>> HidrawHandle::reportDescriptor() {
    using Result = HostResult<std::vector<std::uint8_t>>;
    const Use use(*this);
    if (!use.ok()) return Result::failure(EBADF);
    int size = 0;
    if (::ioctl(fd_.get(), HIDIOCGRDESCSIZE, &size) != 0) return Result::failure(errnoValue());
    hidraw_report_descriptor descriptor{};
    // Clamped to 0..HID_MAX_DESCRIPTOR_SIZE so the size handed back to HIDIOCGRDESC never exceeds
    // the fixed value array; a negative size becomes 0.
    descriptor.size = static_cast<std::uint32_t>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd_.get(), HIDIOCGRDESC, &descriptor) != 0) return Result::failure(errnoValue());
    return Result::success(std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size));
}

HidCapsResult HidrawHandle::capabilities() {
    HidCapsResult r;
    const auto descriptor = reportDescriptor();
    // Any failure to fetch the descriptor, a closed handle included, is reported as the
    // PreparsedData step with its errno; a parse failure as the Caps step with EBADMSG.
    if (!descriptor.ok()) {
        r.failedStep = HidCapsStep::PreparsedData;
        r.error = descriptor.error;
        return r;
    }
    const HidDescriptorParseResult parsed = HidDescriptorParser::parse(*descriptor.value);
    if (!parsed.ok) {
        r.failedStep = HidCapsStep::Caps;
        r.error = EBADMSG;
        return r;
    }
    r.collections = HidCollectionCapsBuilder::buildAll(parsed.descriptor);
    return r;
}

HostResult<std::u16string> HidrawHandle::productString() {
    const Use use(*this);
    if (!use.ok()) return HostResult<std::u16string>::failure(EBADF);
    char name[256] = {};
    // The ioctl gets one byte less than the buffer, so the zeroed last byte always ends the
    // string.
    if (::ioctl(fd_.get(), HIDIOCGRAWNAME(sizeof name - 1), name) >= 0) {
        return HostResult<std::u16string>::success(hidtext::narrowToHost(std::string(name, ::strnlen(name, sizeof name))));
    }
    const HostError error = errnoValue();
    // HID_NAME from the uevent is used only while the device is present; otherwise the ioctl's
    // errno is returned.
    if (!deviceLeft(static_cast<int>(error))) {
        if (const auto fromUevent = HidUevent::value(facts_.hidUevent, "HID_NAME")) {
            return HostResult<std::u16string>::success(hidtext::narrowToHost(*fromUevent));
        }
    }
    return HostResult<std::u16string>::failure(error);
}

HidReadResult HidrawHandle::read(std::size_t maxLength, std::chrono::milliseconds timeout) {
    {
        const Use use(*this);
        if (use.ok()) {
            HidReadResult result = readOpen(maxLength, timeout);
            // Closed here means close() began during the wait, so the call falls through to any
            // kept reports.
            if (result.status != HidIoStatus::Closed) return result;
        }
    }
    return readKept(maxLength);
}

HidReadResult HidrawHandle::readKept(std::size_t maxLength) {
    std::unique_lock lock(mutex_);
    // A close under way keeps what the node still holds before it lets go of it.
    idle_.wait(lock, [&] { return !fd_.valid(); });
    // Each kept report is returned once, oldest first; Closed with EBADF comes only when none is
    // left.
    if (kept_.empty()) return {HidIoStatus::Closed, {}, EBADF};
    std::vector<std::uint8_t> data = std::move(kept_.front());
    kept_.pop_front();
    if (data.size() > maxLength) data.resize(maxLength);
    return {HidIoStatus::Ok, std::move(data), 0};
}

HidReadResult HidrawHandle::readOpen(std::size_t maxLength, std::chrono::milliseconds timeout) {
    const bool forever = timeout.count() < 0;
    const auto deadline = forever ? Clock::time_point{} : Clock::now() + timeout;
    // Never empty, so read() always gets room for at least one byte even with maxLength 0.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(maxLength, 1));
    for (;;) {
        // The flags are checked before each poll(), so a stop or close raised between polls ends
        // the call without waiting.
        if (closed_) return {HidIoStatus::Closed, {}, EBADF};
        if (stop_) return {HidIoStatus::Stopped, {}, 0};
        pollfd fds[3] = {{fd_.get(), POLLIN, 0}, {stopBell_.fd(), POLLIN, 0}, {closeBell_.fd(), POLLIN, 0}};
        // Each pass recomputes the time left, so retries after EINTR or a bell do not extend the
        // deadline.
        const int n = ::poll(fds, 3, remainingMs(forever, deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {HidIoStatus::Error, {}, errnoValue()};
        }
        if (n == 0) return {HidIoStatus::Timeout, {}, 0};
        if (fds[1].revents != 0 || fds[2].revents != 0) continue;  // the flags above decide
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
            if (got > 0) {
                buffer.resize(static_cast<std::size_t>(got));
                return {HidIoStatus::Ok, std::move(buffer), 0};
            }
            if (got == 0) return {HidIoStatus::Gone, {}, EIO};
            // EAGAIN or EINTR resumes the wait with the remaining time.
            if (errno == EAGAIN || errno == EINTR) continue;
            if (deviceLeft(errno)) return {HidIoStatus::Gone, {}, errnoValue()};
            return {HidIoStatus::Error, {}, errnoValue()};
        }
        // POLLERR or POLLHUP without data: the node is dead; waiting again
        // would return at once for ever.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {HidIoStatus::Gone, {}, EIO};
    }
}

HidWriteResult HidrawHandle::write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) {
    if (report.empty()) return {HidIoStatus::Error, EINVAL};
    const Use use(*this);
    if (!use.ok()) return {HidIoStatus::Closed, EBADF};
    const bool forever = timeout.count() < 0;
    const auto deadline = forever ? Clock::time_point{} : Clock::now() + timeout;
    for (;;) {
        if (closed_) return {HidIoStatus::Closed, EBADF};
        // Only the close bell is watched, so stopRead() does not end a write.
        pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {closeBell_.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, remainingMs(forever, deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {HidIoStatus::Error, errnoValue()};
        }
        if (n == 0) return {HidIoStatus::Timeout, 0};
        if (fds[1].revents != 0) continue;
        if ((fds[0].revents & POLLOUT) != 0) {
            const ssize_t put = ::write(fd_.get(), report.data(), report.size());
            if (put == static_cast<ssize_t>(report.size())) return {HidIoStatus::Ok, 0};
            // A short write is not retried and counts as an error.
            if (put >= 0) return {HidIoStatus::Error, EIO};
            if (errno == EAGAIN || errno == EINTR) continue;
            const int error = errno;
            // errno is saved before nodeStillThere() runs poll(), and the probe runs only for EIO,
            // the one error writeFailure() cannot classify from the number alone.
            return {writeFailure(error, error == EIO && nodeStillThere(fd_.get())), static_cast<HostError>(error)};
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {HidIoStatus::Gone, EIO};
    }
}

}  // namespace devio
