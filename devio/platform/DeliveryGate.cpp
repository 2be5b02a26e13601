#include "devio/platform/DeliveryGate.h"

namespace devio {

DeliveryGate::DeliveryGate() : state_(std::make_shared<State>()) {}

void DeliveryGate::deliver(const std::function<void()>& delivery) {
    // The delivery may destroy this gate: what is touched after it is held here.
    const std::shared_ptr<State> state = state_;
    std::lock_guard lock(state->mutex);
    struct Delivering {
        std::atomic<std::thread::id>& id;
        explicit Delivering(std::atomic<std::thread::id>& slot) : id(slot) { id = std::this_thread::get_id(); }
        ~Delivering() { id = std::thread::id{}; }
    } delivering(state->delivering);
    delivery();
}

void DeliveryGate::waitForDelivery() {
    if (state_->delivering.load() == std::this_thread::get_id()) return;
    std::lock_guard lock(state_->mutex);
}

}  // namespace devio
