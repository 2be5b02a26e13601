#pragma once
// Something a thread waits for until the test opens it, as a dialog waits
// for a reply from a silent mouse; the test can see that the wait began.

#include <condition_variable>
#include <mutex>

namespace r88test {

class Latch {
public:
    void wait() {
        std::unique_lock<std::mutex> guard(lock_);
        entered_ = true;
        changed_.wait(guard, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    bool entered() {
        std::lock_guard<std::mutex> guard(lock_);
        return entered_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace r88test
