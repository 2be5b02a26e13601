#pragma once
// An in-memory virtual HID device: keeps what the bridge did to it (plug,
// unplug, input reports) and hands it output reports queued by the test.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/e2e/IVirtualHidDevice.h"

namespace e2e::test {

class FakeVirtualHidDevice : public IVirtualHidDevice {
public:
    using Bytes = std::vector<std::uint8_t>;

    bool create(const VirtualHidIdentity& identity, const Bytes& descriptor, std::string* error) override {
        std::lock_guard lock(mutex_);
        if (failCreate) {
            *error = "refused";
            return false;
        }
        created_ = true;
        identities.push_back(identity);
        descriptors.push_back(descriptor);
        history.push_back("create " + std::to_string(identity.productId));
        return true;
    }
    void destroy() override {
        std::lock_guard lock(mutex_);
        if (!created_) return;
        created_ = false;
        outputs_.clear();
        history.push_back("destroy");
    }
    bool created() const override {
        std::lock_guard lock(mutex_);
        return created_;
    }
    std::optional<Bytes> nextOutput(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return !outputs_.empty(); })) return std::nullopt;
        Bytes r = std::move(outputs_.front());
        outputs_.pop_front();
        return r;
    }
    bool sendInput(const Bytes& report) override {
        std::lock_guard lock(mutex_);
        if (!created_) return false;
        inputs.push_back(report);
        history.push_back("input");
        return true;
    }

    // The host writes an output report; false while unplugged.
    bool write(Bytes report) {
        std::lock_guard lock(mutex_);
        if (!created_) return false;
        outputs_.push_back(std::move(report));
        changed_.notify_all();
        return true;
    }

    // Output reports the bridge has not taken yet.
    std::size_t waitingOutputs() const {
        std::lock_guard lock(mutex_);
        return outputs_.size();
    }

    // Read by the test between bridge steps (same thread).
    bool failCreate = false;
    std::vector<VirtualHidIdentity> identities;
    std::vector<Bytes> descriptors;
    std::deque<Bytes> inputs;
    std::vector<std::string> history;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool created_ = false;
    std::deque<Bytes> outputs_;
};

}  // namespace e2e::test
