#pragma once
// A simulated device whose answers a test chooses: by default a Tavro 2.0
// device with a given feature table (root, feature set, then the listed
// features; other features echo their parameters), or a Tavro 1.0 device.
// A test may take over any request with a hook. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "sim/DeviceModel.h"
#include "sim/Tavro20Model.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace devio::test {

using Bytes = std::vector<std::uint8_t>;

class EchoTavro20 : public sim::Tavro20Model {
public:
    explicit EchoTavro20(std::vector<sim::FeatureEntry> features) : Tavro20Model(std::move(features), {}, {}, 0) {}
    sim::DeviceIdentity identity() const override { return {}; }
    std::vector<sim::SimInterface> interfaces() const override { return {}; }

protected:
    void handleFeature(std::uint16_t number, const Bytes& request, sim::DeviceActions& actions) override {
        if (number == 0x0003) return firmware_info(request, actions);
        actions.reply(sim::TavroFrame::reply(request, Bytes(request.begin() + 4, request.end())));
    }

private:
    // One main-firmware entity, so that discovery can read the firmware identity.
    static void firmware_info(const Bytes& request, sim::DeviceActions& actions) {
        if (sim::TavroFrame::function(request) == 0) {
            actions.reply(sim::TavroFrame::longReply(request, {1, 0x00, 0x00, 0x12, 0x09}));
        } else {
            actions.reply(sim::TavroFrame::longReply(request, {0, 'S', 'C', 'R', 0x01, 0x00, 0x00, 0x01, 0x01}));
        }
    }
};

class ScriptedModel : public sim::IDeviceModel {
public:
    // Returns true when it answered (or deliberately ignored) the request.
    using Hook = std::function<bool(const Bytes& request, sim::DeviceActions& actions)>;

    enum class Protocol { Tavro20, Tavro10 };

    explicit ScriptedModel(Protocol protocol = Protocol::Tavro20, std::uint16_t pid = kTargetApplicationPid,
                           std::vector<sim::FeatureEntry> features = {{0x0001, 0, 1}, {0x0003, 0, 3}})
        : protocol_(protocol), pid_(pid), tavro20_(std::move(features)) {}

    sim::DeviceIdentity identity() const override {
        return {kVendorId, pid_, 0x0100, u"Scripted Device", sim::DeviceMode::Application};
    }
    std::vector<sim::SimInterface> interfaces() const override { return {sim::VendorHidLayout::vendorInterface()}; }

    void onOutputReport(const Bytes& report, sim::DeviceActions& actions) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            hook = hook_;
        }
        if (hook && hook(report, actions)) return;
        if (protocol_ == Protocol::Tavro10) {
            if (report.size() >= 7 && report[1] == 0xFF) actions.reply(sim::TavroFrame::error10(report, 1));
            return;
        }
        tavro20_.onOutputReport(report, actions);
    }

    void set_hook(Hook hook) {
        std::lock_guard<std::mutex> guard(lock_);
        hook_ = std::move(hook);
    }

private:
    const Protocol protocol_;
    const std::uint16_t pid_;
    EchoTavro20 tavro20_;
    std::mutex lock_;
    Hook hook_;
};

}  // namespace devio::test
