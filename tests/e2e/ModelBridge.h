#pragma once
// Puts a simulated device model on a virtual HID device: plugs it in with
// the model's identity and vendor report descriptor, hands the host's output
// reports to the model and carries out what the model asks for, in time
// order: its reports as input reports at their full declared length, and
// its departure (unplug) followed by its successor (re-plug under the
// successor's identity) after the model's delays. Single-threaded: the
// owner calls step() in a loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "tests/e2e/IVirtualHidDevice.h"

namespace e2e {

class ModelBridge {
public:
    using Clock = std::chrono::steady_clock;
    using Millis = std::chrono::milliseconds;
    using Log = std::function<void(const std::string&)>;

    struct Timing {
        Millis plugDelay{0};  // first plug-in after start()
        Millis latency{0};    // added to every report of the model
    };

    ModelBridge(IVirtualHidDevice& device, Timing timing, Log log);
    ModelBridge(const ModelBridge&) = delete;
    ModelBridge& operator=(const ModelBridge&) = delete;

    // Plugs the model in after the plug delay.
    void start(std::shared_ptr<sim::IDeviceModel> model);
    // Waits at most maxWait (less when an action falls due earlier) for one
    // output report and hands it to the model, then carries out every
    // action that is due.
    void step(Millis maxWait);
    // Steps until the deadline passes or done() says so; true when done.
    bool runUntil(Clock::time_point deadline, const std::function<bool()>& done = {});

    bool plugged() const { return device_.created(); }
    // Product id of the plugged model; nothing while unplugged.
    std::optional<std::uint16_t> productId() const;
    // How often a model was plugged in, and how many plug-ins failed.
    unsigned plugCount() const { return plugCount_; }
    unsigned failedPlugs() const { return failedPlugs_; }
    // Actions not yet carried out (delayed reports, unplug, re-plug).
    std::size_t pending() const { return timed_.size(); }

private:
    struct Timed {
        Clock::time_point due;
        std::uint64_t seq = 0;
        std::function<void()> run;
    };
    struct LaterFirst {
        bool operator()(const Timed& a, const Timed& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };

    void schedule(Clock::time_point due, std::function<void()> run);
    void runDue();
    void plug(const std::shared_ptr<sim::IDeviceModel>& model);
    void unplug();
    void handleOutput(std::vector<std::uint8_t> report);
    void apply(sim::DeviceActions& actions);
    void sendInput(std::uint64_t generation, std::vector<std::uint8_t> report);
    std::string describe(const sim::DeviceIdentity& identity) const;

    IVirtualHidDevice& device_;
    const Timing timing_;
    const Log log_;

    std::shared_ptr<sim::IDeviceModel> model_;
    sim::DeviceIdentity identity_;
    sim::SimInterface interface_;
    // Counts plug-ins and unplugs; reports meant for an earlier incarnation
    // are dropped, as a real device's are when it leaves.
    std::uint64_t generation_ = 0;
    unsigned outputs_ = 0;  // output reports seen by the current incarnation
    unsigned plugCount_ = 0;
    unsigned failedPlugs_ = 0;
    std::priority_queue<Timed, std::vector<Timed>, LaterFirst> timed_;
    std::uint64_t nextSeq_ = 0;
};

}  // namespace e2e
