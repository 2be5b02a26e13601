#pragma once
// Lets a callback registration end for good. Callbacks are delivered through
// the gate (on a worker thread); once a registration is removed and
// waitForDelivery() has returned, no call of it starts or is still running.
// From inside a callback it does not wait (the caller is that call). A
// callback may destroy the gate's owner, gate included.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace devio {

class DeliveryGate {
public:
    DeliveryGate();

    // Runs one delivery; the registration is looked up inside it, so a
    // removed one is never called.
    void deliver(const std::function<void()>& delivery);
    // Returns once a delivery running on another thread has ended.
    void waitForDelivery();

private:
    struct State {
        std::mutex mutex;
        std::atomic<std::thread::id> delivering{};
    };
    const std::shared_ptr<State> state_;
};

}  // namespace devio
