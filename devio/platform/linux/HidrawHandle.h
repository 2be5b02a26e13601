#pragma once
// An open hidraw node. Reads and writes wait in poll() on the node and on
// doorbells for the stop signal and for close(), so neither can hang past
// a stop, a close or the device leaving. close() waits until no call uses
// the descriptor any more before it closes it, so a number is never reused
// under a running poll(). Reports the node had queued for this handle are
// kept at close and still read: a device that answers and leaves at once
// makes the bus close us before the reader got to its answer.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "devio/platform/HidHandle.h"
#include "devio/platform/linux/EventFd.h"
#include "devio/platform/linux/UniqueFd.h"

namespace devio {

// What the host learnt about the node when opening it, for the values the
// node's ioctls cannot give.
struct HidrawNodeFacts {
    std::string hidUevent;
    std::uint16_t version = 0;
};

class HidrawHandle : public IHidHandle {
public:
    HidrawHandle(UniqueFd fd, std::string path, HidrawNodeFacts facts);
    ~HidrawHandle() override;

    const std::string& path() const override { return path_; }
    HostResult<HidAttributes> attributes() override;
    HidCapsResult capabilities() override;
    HostResult<std::u16string> productString() override;
    HostResult<std::vector<std::uint8_t>> reportDescriptor() override;
    HidReadResult read(std::size_t maxLength, std::chrono::milliseconds timeout = kHidWaitForever) override;
    void stopRead() override;
    void resetStop() override;
    HidWriteResult write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) override;
    void close() override;
    bool isOpen() const override { return !closed_; }

    // What a failed write() means: error is its errno; nodeStillThere says
    // whether the node still answers a poll without hanging up (EIO comes
    // both from a device that left and from one failed transfer).
    static HidIoStatus writeFailure(int error, bool nodeStillThere);

private:
    // Counts a call that uses the descriptor; false once closed.
    bool enter();
    void leave();
    class Use;
    HidReadResult readOpen(std::size_t maxLength, std::chrono::milliseconds timeout);
    // After close(): a kept report, else Closed.
    HidReadResult readKept(std::size_t maxLength);
    void keepQueuedLocked();

    const std::string path_;
    const HidrawNodeFacts facts_;
    UniqueFd fd_;
    EventFd stopBell_;   // readable while the stop signal is raised
    EventFd closeBell_;  // readable for ever after close()

    std::mutex mutex_;
    std::condition_variable idle_;
    int users_ = 0;
    std::deque<std::vector<std::uint8_t>> kept_;
    bool stopRaised_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace devio
