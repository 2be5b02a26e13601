#pragma once
// A callback held inside its call while an unregistration runs on another
// thread: tells whether the unregistration waited for the call to end.

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/Latch.h"

namespace r88test {

class HeldDelivery {
public:
    // The callback's body: holds until the unregistration had its chance.
    void hold() {
        latch_.wait();
        returnedWhileHeld_ = returned_;
    }

    // deliver makes the host call the callback (run on a thread of its own);
    // unregister is the unregistration under test.
    bool unregisterWaited(const std::function<void()>& deliver, const std::function<void()>& unregister) {
        std::thread delivering(deliver);
        while (!latch_.entered()) std::this_thread::yield();
        std::thread unregistering([&] {
            unregister();
            returned_ = true;
        });
        // A head start: an unregistration that does not wait returns meanwhile.
        for (int i = 0; i < 10000 && !returned_; ++i) std::this_thread::yield();
        latch_.open();
        delivering.join();
        unregistering.join();
        return !returnedWhileHeld_;
    }

private:
    Latch latch_;
    std::atomic<bool> returned_{false};
    bool returnedWhileHeld_ = false;
};

}  // namespace r88test
