/*
 * Builds a simulated host from a Scenario and answers HID host requests from it. The constructor
 * shares one const scenario and a traffic recorder with the HID backend, then plugs a model for
 * each listed device kind. When the scenario asks, it routes the first mouse over a simulated
 * Bluetooth link, and it plugs a separate GATT mouse when gattMouse is set. Enumeration, opening,
 * monitoring and instance lookups go straight to the HID backend, as do plug, unplug, inject and
 * the waits.
 */
#include "sim/SimHost.h"

#include <cerrno>
#include <cstring>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/HidText.h"

#include <algorithm>

#include "sim/HostLockScope.h"
#include "sim/KeyboardModel.h"
#include "sim/MouseApplicationModel.h"
#include "sim/MouseBootloaderModel.h"
#include "sim/ReceiverModel.h"
#include "sim/SimHandle.h"
#include "sim/SimMonitor.h"
#include "sim/Tavro10DeviceModel.h"
#include "sim/WheelMouseModel.h"

namespace sim {

// backend_ is built from scenario_ and recorder_, so those two must be initialized before it.
SimHost::SimHost(Scenario scenario)
    : scenario_(std::make_shared<const Scenario>(std::move(scenario))),
      recorder_(std::make_shared<TrafficRecorder>()),
      backend_(std::make_shared<SimBackend>(scenario_, recorder_)),
      gatt_(std::make_shared<SimGattHost>()),
      ownLockScope_(HostLockScope::of("sim")) {
    bool bluetoothMouse = scenario_->bluetooth;
    for (const auto kind : scenario_->devices) {
        auto model = makeModel(kind, scenario_);
        // Kinds that makeModel has no model for are skipped.
        if (!model) continue;
        // Only the first mouse goes over Bluetooth, because the flag is cleared here. For example,
        // with devices {Mouse, Mouse} and bluetooth on, the first mouse is connected through the
        // radio and the second is plugged into the HID backend.
        if (bluetoothMouse && kind == DeviceKind::Mouse) {
            bluetoothMouse = false;
            const auto bt = enableBluetooth();
            bt->addRadio(kScenarioRadio);
            bt->pair(kScenarioMouseAddress, kScenarioRadio, "R88 VANTA", false);
            bt->connect(kScenarioMouseAddress, std::move(model));
            continue;
        }
        backend_->plug(std::move(model), scenario_->plugDelay);
    }
    if (scenario_->gattMouse) {
        // The GATT mouse gets its own MouseState, so it shares no state with any HID mouse made in
        // the loop above.
        auto state = std::make_shared<MouseState>();
        state->bcdVersion = scenario_->bcdVersion;
        state->bcdBuild = scenario_->bcdBuild;
        gatt_->plug(std::make_shared<MouseApplicationModel>(state, scenario_), *scenario_->gattMouse,
                    scenario_->plugDelay);
    }
}

// Stays null until enableBluetooth has run, which the constructor does only for a Bluetooth mouse.
std::shared_ptr<devio::IBluetoothHost> SimHost::bluetooth() {
    std::lock_guard lock(bluetoothMutex_);
    return bluetooth_;
}

std::shared_ptr<SimBluetoothHost> SimHost::enableBluetooth() {
    std::lock_guard lock(bluetoothMutex_);
    // Created once; later calls return the same instance.
    if (!bluetooth_) bluetooth_ = std::make_shared<SimBluetoothHost>(backend_);
    return bluetooth_;
}

// A non-empty scenario lock scope wins over the scope this host made for "sim".
std::string SimHost::lockScope() const { return scenario_->lockScope.empty() ? ownLockScope_ : scenario_->lockScope; }

SimHost::~SimHost() {
    gatt_->backend().shutdown();
    backend_->shutdown();
}

std::shared_ptr<IDeviceModel> SimHost::makeModel(DeviceKind kind, const std::shared_ptr<const Scenario>& scenario) {
    switch (kind) {
    case DeviceKind::Mouse: {
        auto state = std::make_shared<MouseState>();
        state->bcdVersion = scenario->bcdVersion;
        state->bcdBuild = scenario->bcdBuild;
        // The application is marked invalid on the state before the bootloader model receives it.
        if (scenario->startInBootloader) {
            state->applicationValid = false;
            return std::make_shared<MouseBootloaderModel>(state, scenario);
        }
        return std::make_shared<MouseApplicationModel>(state, scenario);
    }
    case DeviceKind::Tavro10Device:
        return std::make_shared<Tavro10DeviceModel>();
    case DeviceKind::Receiver:
        return ReceiverModel::fromScenario(scenario);
    case DeviceKind::Keyboard:
        return std::make_shared<KeyboardModel>(scenario);
    case DeviceKind::WheelMouse:
        return std::make_shared<WheelMouseModel>(scenario);
    }
    // Reached only for a kind value outside the cases above; the constructor skips the null
    // result.
    return nullptr;
}

devio::HidEnumeration SimHost::enumerate() { return backend_->enumerate(); }

devio::HostResult<std::shared_ptr<devio::IHidHandle>> SimHost::open(const std::string& path) {
    const auto id = backend_->openNode(path);
    if (!id.ok()) return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::failure(id.error);
    return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::success(
        std::make_shared<SimHandle>(backend_, *id.value, path));
}

std::unique_ptr<devio::IHidMonitor> SimHost::createMonitor() { return std::make_unique<SimMonitor>(backend_); }

devio::HostResult<std::string> SimHost::instanceFromPath(const std::string& path) {
    return backend_->instanceFromPath(path);
}

devio::HostResult<std::string> SimHost::parentInstance(const std::string& instance) {
    return backend_->parentInstance(instance);
}

std::optional<devio::HidAttributes> SimHost::idsWithoutOpening(const std::string& path) {
    return backend_->idsOfPath(path);
}

std::string SimHost::describeOpenError(const std::string& path, devio::HostError error) {
    // No description is given for a missing device, nor for a path that matches no node of a
    // device with the maker's vendor id.
    if (error == ENOENT || error == ENODEV) return {};
    for (const PresentDevice& device : devices()) {
        if (device.identity.vendorId != devio::kVendorId) continue;
        for (const std::string& node : device.paths) {
            // Nodes are compared with the lowercased path, so "/DEV/Hid0" matches a node listed as
            // "/dev/hid0".
            if (node != devio::hidtext::lowerCase(path)) continue;
            // Errors other than EACCES and EPERM give the node with the system's error text; those
            // two get the install hint instead.
            if (error != EACCES && error != EPERM) return node + ": " + std::strerror(static_cast<int>(error));
            return "permission denied on " + node +
                   ": install the udev rule 70-r88vanta.rules into /etc/udev/rules.d and plug the device in "
                   "again (see README)";
        }
    }
    return {};
}

std::uint32_t SimHost::plug(std::shared_ptr<IDeviceModel> model, Millis delay) {
    return backend_->plug(std::move(model), delay);
}

bool SimHost::unplug(std::uint32_t serial) { return backend_->unplug(serial); }

bool SimHost::inject(std::uint32_t serial, std::vector<std::uint8_t> report, Millis delay) {
    return backend_->inject(serial, std::move(report), delay);
}

std::vector<PresentDevice> SimHost::devices() { return backend_->present(); }

bool SimHost::waitForProduct(std::uint16_t productId, Millis timeout) {
    // The predicate holds once any present device reports this product id; waitForNoProduct below
    // is its inverse and holds when no present device does.
    return backend_->waitUntil(
        [&](const std::vector<PresentDevice>& all) {
            return std::any_of(all.begin(), all.end(),
                               [&](const PresentDevice& d) { return d.identity.productId == productId; });
        },
        timeout);
}

bool SimHost::waitForNoProduct(std::uint16_t productId, Millis timeout) {
    return backend_->waitUntil(
        [&](const std::vector<PresentDevice>& all) {
            return std::none_of(all.begin(), all.end(),
                                [&](const PresentDevice& d) { return d.identity.productId == productId; });
        },
        timeout);
}

}  // namespace sim
