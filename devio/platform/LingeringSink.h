#pragma once
// Hands lines to a slow sink (a system call per line) on a thread of its
// own, in the order they were written, so that the writer does not wait for
// it. The thread lingers after each batch and takes what arrived meanwhile
// unasked: while lines keep coming it wakes once per linger period, not once
// per line. Once stopped, every line goes to the sink at once on the
// writer's thread. A writer that finds too many lines queued waits for them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace devio::platform {

class LingeringSink {
public:
    using Sink = std::function<void(std::string_view line)>;

    static constexpr std::size_t kMaxQueued = 4096;

    LingeringSink(Sink sink, std::chrono::milliseconds linger);
    ~LingeringSink();
    LingeringSink(const LingeringSink&) = delete;
    LingeringSink& operator=(const LingeringSink&) = delete;

    void write(std::string_view line);
    // Hands every queued line to the sink and ends the thread.
    void stop();

    // Around a fork: no line is half queued when the process is copied, and
    // the child, which has no sending thread, writes its own lines at once
    // (the parent's queued lines stay the parent's to send).
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    void run();

    const Sink sink_;
    const std::chrono::milliseconds linger_;

    std::mutex mutex_;
    std::condition_variable wake_;     // the thread: lines to send, or stop
    std::condition_variable drained_;  // writers waiting for room
    std::vector<std::string> queued_;
    bool started_ = false;
    bool awake_ = false;  // the thread sends or lingers: a writer need not wake it
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace devio::platform
