// Getting started with devio: list the devices the library sees with their
// firmware versions, then follow arrivals and removals. With --simulate it
// runs over libdevio-sim's simulated mouse; --once ends after one device.
#include <chrono>
#include <iostream>
#include <memory>
#include <semaphore>
#include <string>

#include <devio/base/ConfigItem.h>
#include <devio/base/Subscriber.h>
#include <devio/features/IFeature0003FirmwareInfo.h>
#include <devio/log/Vs2003SingletonThreadCleanup.h>
#include <devio/manager/CDevio.h>
#include <devio/manager/HidHostSetup.h>
#include <devio/protocol/IDevice.h>
#include <devio/sim/SimulatedHost.h>

static int described = 0;

static void describe(const char* what, const std::shared_ptr<devio::IDevice>& device) {
    std::string version = "unknown";
    if (auto info = device->feature<devio::IFeature0003FirmwareInfo>()) info->GetFwFormattedVersion(&version);
    std::cout << what << ": " << device->name() << ", firmware " << version << std::endl;
    ++described;
}

// Arrivals and removals come on the thread that pumps the run loop (main's);
// the run-loop wake-ups come on the library's threads, so they only count.
struct Watch : devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>,
               devio::Subscriber<devio::IDeviceManager::RunLoopEvent> {
    std::counting_semaphore<> pending{0};
    void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override { describe("arrival", device); }
    void onDeviceRemoval(std::shared_ptr<devio::IDevice> device) override {
        std::cout << "removal: " << device->name() << std::endl;
    }
    void onRunLoopEvent() override { pending.release(); }
};

int main(int argc, char** argv) {
    // The library stops its threads when main returns, not during exit.
    devio::Vs2003SingletonThreadCleanup::Guard guard;
    bool simulate = false, once = false;
    for (int i = 1; i < argc; ++i) (std::string(argv[i]) == "--once" ? once : simulate) = true;
    std::string why;
    auto simulated = simulate ? devio::SimulatedHost::start("", &why) : nullptr;
    if (simulate ? !simulated : !devio::HidHostSetup::installThisMachine(why)) {
        std::cerr << "no devices: " << why << std::endl;
        return 1;
    }
    devio::CDevio& facade = devio::CDevio::instance();
    facade.config_set(devio::kConfigUsbActive, true);
    std::shared_ptr<devio::IDeviceManager> manager = facade;
    Watch watch;
    watch.devio::Subscriber<devio::IDeviceManager::RunLoopEvent>::subscribe(manager, devio::kDeliveryImmediate, "wake");
    watch.devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>::subscribe(manager, devio::kDeliveryRunLoop, "watch");
    for (const auto& device : facade.devices()) describe("present", device);
    // The run loop: each queued library event runs here, one per wake-up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(once ? 30 : 10);
    while (!(once && described > 0) && std::chrono::steady_clock::now() < end) {
        if (watch.pending.try_acquire_for(std::chrono::milliseconds(100))) facade.call_event_from_runloop();
    }
    return once && described == 0 ? 1 : 0;
}
