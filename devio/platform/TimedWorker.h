#pragma once
// A thread that runs posted tasks at their time, in order. The owner may be
// destroyed by one of its own tasks: the thread then ends by itself without
// touching the owner again.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace devio {

class TimedWorker {
public:
    TimedWorker();
    ~TimedWorker();
    TimedWorker(const TimedWorker&) = delete;
    TimedWorker& operator=(const TimedWorker&) = delete;

    void post(std::function<void()> task, std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    // Runs no further task; waits for the running one unless called from it.
    void stop();

private:
    struct Queue;
    static void run(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace devio
