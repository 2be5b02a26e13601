#include "devio/platform/DeliveryGate.h"

namespace devio {

void DeliveryGate::deliver(const std::function<void()>& delivery) {
    std::lock_guard lock(mutex_);
    struct Delivering {
        std::atomic<std::thread::id>& id;
        explicit Delivering(std::atomic<std::thread::id>& slot) : id(slot) { id = std::this_thread::get_id(); }
        ~Delivering() { id = std::thread::id{}; }
    } delivering(delivering_);
    delivery();
}

void DeliveryGate::waitForDelivery() {
    if (delivering_.load() == std::this_thread::get_id()) return;
    std::lock_guard lock(mutex_);
}

}  // namespace devio
