#pragma once
// A HID host that plays back a recorded HID trace (devio/platform/HidTrace.h):
// it presents the recorded nodes with their recorded facts and answers each
// write with what the recording shows after it, provided the write is the
// next recorded one. A write that differs fails (status Error) and is kept
// as mismatch(); nothing later is released.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devio/platform/HidHost.h"
#include "devio/platform/HidTrace.h"
#include "sim/ReplayBackend.h"

namespace sim {

class ReplayHost : public devio::IHidHost {
public:
    explicit ReplayHost(devio::HidTrace trace, ReplaySpeed speed = ReplaySpeed::Asap);

    devio::HidEnumeration enumerate() override { return backend_->enumerate(); }
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override;
    devio::HostResult<std::string> instanceFromPath(const std::string& path) override {
        return backend_->instanceFromPath(path);
    }
    devio::HostResult<std::string> parentInstance(const std::string& instance) override {
        return backend_->parentInstance(instance);
    }
    std::string describeOpenError(const std::string& path, devio::HostError error) override;
    std::string lockScope() const override { return lockScope_; }
    // The replayed GATT client when the recording shows the host had one.
    std::shared_ptr<devio::IGattHost> gattHost() override { return gatt_; }

    // One line for the first write that did not match; empty while all did.
    std::string mismatch() { return backend_->mismatch(); }
    std::size_t matchedWrites() { return backend_->matchedWrites(); }
    std::size_t recordedWrites() const { return backend_->recordedWrites(); }
    // Runs once, on the writing thread, when the first write does not match.
    void onMismatch(std::function<void()> handler) { backend_->onMismatch(std::move(handler)); }
    bool waitUntilDone(std::chrono::milliseconds timeout) { return backend_->waitUntilDone(timeout); }
    // Runs once, on a thread of its own, when the recording has nothing more
    // to give and the program left the host alone for `quiet` after it.
    void onEnd(std::chrono::milliseconds quiet, std::function<void()> handler) {
        backend_->onEnd(quiet, std::move(handler));
    }
    // The recording's line of its last step.
    std::size_t lastLine() const { return backend_->lastLine(); }

    // "asap" or "recorded".
    static std::optional<ReplaySpeed> speed(std::string_view name);

private:
    const std::shared_ptr<ReplayBackend> backend_;
    const std::string lockScope_;
    const std::shared_ptr<devio::IGattHost> gatt_;
};

}  // namespace sim
