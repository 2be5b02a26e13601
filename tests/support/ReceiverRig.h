#pragma once
// A simulated receiver on the simulated host, seen through the device
// manager and its run loop as a program of the library sees it: the facade
// with the host's HID bus and the protocol factory, receivers and their
// devices accepted, the retry timer fired by hand, every arrival and removal
// recorded on the run loop (the test's thread).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/ConfigItem.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/manager/CDevio.h"
#include "devio/protocol/VarnelBus.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IReceiver.h"
#include "sim/ReceiverModel.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "tests/support/DeviceTimings.h"
#include "tests/support/EventLines.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/QueueInstall.h"
#include "tests/support/TestFactories.h"

namespace devio::test {

class ReceiverRig {
public:
    class Arrivals : public Subscriber<IDeviceManager::ArrivalRemoval> {
    public:
        void onDeviceArrival(std::shared_ptr<IDevice> device) override {
            lines.push_back(text("arrival", device));
            present.push_back(device);
        }
        void onDeviceRemoval(std::shared_ptr<IDevice> device) override {
            lines.push_back(text("removal", device));
            std::erase(present, device);
        }
        static std::string text(const char* kind, const std::shared_ptr<IDevice>& device) {
            char pid[16];
            std::snprintf(pid, sizeof pid, " 0x%04x", static_cast<unsigned>(device->pid()));
            return kind + std::string(pid);
        }
        std::vector<std::string> lines;
        std::vector<std::shared_ptr<IDevice>> present;
    };

    // Connections and disconnections of one device, from any thread.
    class Connections : public Subscriber<IDevice::Connect> {
    public:
        ~Connections() override { unsubscribe_all(); }
        void onConnect(std::shared_ptr<IDevice>, bool configuredByUs) override {
            lines.add(configuredByUs ? "connect, configured by us" : "connect");
        }
        void onDisconnect(std::shared_ptr<IDevice>) override { lines.add("disconnect"); }
        EventLines lines;
    };

    // Locking changes reach the run loop in the order the receiver sent its reports.
    class Locking : public Subscriber<IReceiver::LockingChange> {
    public:
        void onLockingChange(std::shared_ptr<IDevice>, State state, ErrorType) override { states.push_back(state); }
        std::vector<int> states;
    };

    explicit ReceiverRig(const std::string& scenarioText) {
        const auto parsed = sim::ScenarioParser::parse(scenarioText);
        EXPECT_TRUE(parsed.scenario) << parsed.error;
        auto scenario = std::make_shared<sim::Scenario>(parsed.scenario.value_or(sim::Scenario{}));
        scenario->devices.clear();
        scenario_ = scenario;
        sim = std::make_shared<sim::SimHost>(*scenario);
        receiver = sim::ReceiverModel::fromScenario(scenario_);
        facade.set_timer_maker([this](int id) {
            auto timer = std::make_shared<ManualTimer>(id);
            timers.push_back(timer);
            return timer;
        });
        facade.set_factories(test_factories(sim));
    }

    ~ReceiverRig() {
        arrivals.unsubscribe_all();
        locking.unsubscribe_all();
        host.unsubscribe_all();
        facade.reset();
    }

    // Receivers and their devices accepted; the receiver plugged.
    void connect() {
        ASSERT_TRUE(facade.config_set(kConfigVarnelActive, true));
        ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host"));
        ASSERT_TRUE(arrivals.subscribe(facade.getimpl(), kDeliveryRunLoop, "arrivals"));
        serial = sim->plug(receiver);
    }

    // Answers run-loop wake-ups until done() holds; false after the deadline.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !host.answer_one(facade, left)) return done();
        }
        return true;
    }

    bool saw(std::size_t count) {
        return run_until([&] { return arrivals.lines.size() >= count; });
    }

    std::shared_ptr<IDevice> device(std::uint16_t pid) {
        for (const auto& d : arrivals.present) {
            if (d->pid() == pid) return d;
        }
        return nullptr;
    }

    std::shared_ptr<IDevice> receiver_device() { return device(receiver->product().productId); }
    std::shared_ptr<VarnelBus> receiver_bus() { return std::dynamic_pointer_cast<VarnelBus>(receiver_device()); }

    // Sends what the receiver says, then a locking change behind it, and runs
    // the loop until that arrives: everything the report started has run.
    bool tell(const std::vector<std::uint8_t>& report) {
        if (!locking_subscribed_) {
            auto bus = receiver_device();
            if (!bus || !locking.subscribe(bus, kDeliveryRunLoop, "locking")) return false;
            locking_subscribed_ = true;
        }
        if (!report.empty() && !sim->inject(serial, report)) return false;
        const std::size_t before = locking.states.size();
        if (!sim->inject(serial, {0x10, 0xFF, 0x4A, 0x01, 0x00, 0x00, 0x00})) return false;
        return run_until([&] { return locking.states.size() > before; });
    }

    std::shared_ptr<const sim::Scenario> scenario_;
    std::shared_ptr<sim::SimHost> sim;
    std::shared_ptr<sim::ReceiverModel> receiver;
    std::uint32_t serial = 0;
    std::vector<std::shared_ptr<ManualTimer>> timers;
    CDevio facade;
    RunLoopHost host;
    Arrivals arrivals;
    Locking locking;

private:
    QueueInstall install_{&facade};
    bool locking_subscribed_ = false;
};

}  // namespace devio::test
