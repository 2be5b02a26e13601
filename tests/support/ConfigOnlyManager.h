/*
 * Keeps configuration items in a map that set and config_set write and config_get reads. It
 * collects each report_unreported_error context in order and passes run-loop items and removals on
 * to RunLoopQueueRegistry. Every other member gives a fixed answer: no devices, swid 1, active and
 * no device made. reported_ is guarded by mutex_; items_ is not.
 */
#pragma once
// A device manager that only answers configuration items and records the
// errors reported to it: enough for buses that read their configuration at
// construction. Run-loop items go to the installed queue (ManualRunLoopQueue).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/RunLoopQueueRegistry.h"

namespace devio::test {

class ConfigOnlyManager : public IDeviceManager {
public:
    void set(unsigned item, bool value) { items_[item] = value; }
    std::vector<std::string> reported() {
        std::lock_guard lock(mutex_);
        return reported_;
    }

    std::vector<std::shared_ptr<IDevice>> devices() override { return {}; }
    std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IHardwareBus>) override { return {}; }
    // Keeps the low four bits, so 0x1A gives 10.
    int swid(int value) override { return value & 15; }
    int swid() override { return 1; }
    bool is_active() override { return true; }
    bool set_active(bool) override { return false; }
    void report_unreported_error(const char* context) override {
        std::lock_guard lock(mutex_);
        reported_.emplace_back(context);
    }
    void call_event_from_runloop() override {}
    void persistent_data_directory(std::string) override {}
    // No item has a default.
    bool config_default(unsigned, bool*) override { return false; }
    // An item never set returns false and leaves *value untouched.
    bool config_get(unsigned item, bool* value) override {
        const auto found = items_.find(item);
        if (found == items_.end()) return false;
        *value = found->second;
        return true;
    }
    // Writes or overwrites the item and always succeeds.
    bool config_set(unsigned item, bool value) override {
        items_[item] = value;
        return true;
    }
    bool connectToHardwareBusses() override { return true; }
    std::shared_ptr<IDevice> makeDevice(std::shared_ptr<IHardwareDevice>, bool, int) override { return nullptr; }
    void enqueue_event_for_runloop(RunLoopItem item) override {
        RunLoopQueueRegistry::enqueue_event_for_runloop(std::move(item));
    }
    void remove_runloop_events(const void* subscriber, const void* tag) override {
        RunLoopQueueRegistry::remove_runloop_events(subscriber, tag);
    }

private:
    std::map<unsigned, bool> items_;
    std::mutex mutex_;
    std::vector<std::string> reported_;
};

}  // namespace devio::test
