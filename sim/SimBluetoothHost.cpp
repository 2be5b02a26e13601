/*
 * Simulates a Bluetooth stack on top of a SimBackend. Pairings, radios and connection flags are
 * kept here under this object's own mutex, while a connected device's HID node lives in the
 * backend under its serial. Each control call changes state under mutex_, releases it, and only
 * then plugs or unplugs nodes on the backend and notifies the listener, so no callback or backend
 * call runs with mutex_ held. deviceForHidPath goes the other way, from a backend node's path and
 * unique id back to an address and its pairing. uniqText and parseUniq convert between an address
 * and the unique-id text a node carries.
 */
#include "sim/SimBluetoothHost.h"

#include <algorithm>
#include <cstdio>

#include "devio/platform/HidText.h"
#include "sim/BluetoothLinkedModel.h"

namespace sim {

SimBluetoothHost::SimBluetoothHost(std::shared_ptr<SimBackend> backend) : backend_(std::move(backend)) {}

devio::HostResult<bool> SimBluetoothHost::start(std::weak_ptr<devio::IBluetoothHostListener> listener,
                                                std::string& problem) {
    std::lock_guard lock(mutex_);
    // Without a stack the call fails with kSimErrNoEntry and a problem text, and any earlier
    // listener is left in place.
    if (!stackPresent_) {
        problem = "the simulated host has no Bluetooth stack";
        return devio::HostResult<bool>::failure(kSimErrNoEntry);
    }
    // The listener is held weakly, so this host never keeps it alive; a later start replaces it.
    listener_ = std::move(listener);
    return devio::HostResult<bool>::success(true);
}

void SimBluetoothHost::stop() {
    std::lock_guard lock(mutex_);
    listener_.reset();
}

std::shared_ptr<devio::IBluetoothHostListener> SimBluetoothHost::listener() {
    std::lock_guard lock(mutex_);
    // Returns a strong reference or null, taken under the lock. Callers call this only after
    // releasing mutex_, because it locks mutex_ again and that mutex is not recursive.
    return listener_.lock();
}

std::vector<std::string> SimBluetoothHost::radios() {
    std::lock_guard lock(mutex_);
    // radios_ is kept while the stack is absent, so turning the stack back on shows the same
    // radios.
    if (!stackPresent_) return {};
    return radios_;
}

devio::HostResult<devio::BluetoothDeviceInfo> SimBluetoothHost::deviceInfo(const std::string& radio,
                                                                           devio::BluetoothAddress address) {
    std::lock_guard lock(mutex_);
    // An absent stack or an unknown radio fails. A known radio with an address not paired to it
    // succeeds, with the info left at its defaults.
    if (!stackPresent_ || std::find(radios_.begin(), radios_.end(), radio) == radios_.end()) {
        return devio::HostResult<devio::BluetoothDeviceInfo>::failure(kSimErrNoDevice);
    }
    devio::BluetoothDeviceInfo info;
    const auto found = devices_.find(address);
    if (found != devices_.end() && found->second.radio == radio) {
        info.paired = true;
        info.connected = found->second.connected;
        info.lowEnergy = found->second.lowEnergy;
        info.name = found->second.name;
    }
    return devio::HostResult<devio::BluetoothDeviceInfo>::success(info);
}

std::optional<devio::BluetoothHidLink> SimBluetoothHost::deviceForHidPath(const std::string& path) {
    // Only the lowercased path is compared, so a node path stored with uppercase letters never
    // matches.
    const std::string lowered = devio::hidtext::lowerCase(path);
    for (const PresentDevice& device : backend_->present()) {
        if (std::find(device.paths.begin(), device.paths.end(), lowered) == device.paths.end()) continue;
        // The first node holding the path decides the result: a node on another bus, or one whose
        // unique id is not an address, gives nullopt without looking further.
        if (device.link.bus != BluetoothLinkedModel::kBluetoothBus) return std::nullopt;
        const auto address = parseUniq(device.link.uniq);
        if (!address) return std::nullopt;
        devio::BluetoothHidLink link;
        link.address = *address;
        // This lock is taken only after backend_->present() has returned, so the backend's lock
        // and mutex_ are never held together here.
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(*address);
        // A node whose address is no longer paired still yields its address, with lowEnergy and
        // radio left at their defaults.
        if (found != devices_.end()) {
            link.lowEnergy = found->second.lowEnergy;
            link.radio = found->second.radio;
        }
        return link;
    }
    return std::nullopt;
}

void SimBluetoothHost::setStackPresent(bool present) {
    std::lock_guard lock(mutex_);
    stackPresent_ = present;
}

void SimBluetoothHost::addRadio(const std::string& radio) {
    {
        std::lock_guard lock(mutex_);
        // A radio that is already known is left alone, and the listener hears nothing.
        if (std::find(radios_.begin(), radios_.end(), radio) != radios_.end()) return;
        radios_.push_back(radio);
    }
    if (auto l = listener()) l->onRadioArrival(radio);
}

void SimBluetoothHost::removeRadio(const std::string& radio) {
    std::vector<std::pair<devio::BluetoothAddress, std::uint32_t>> dropped;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find(radios_.begin(), radios_.end(), radio);
        if (found == radios_.end()) return;
        radios_.erase(found);
        // Pairings to the removed radio stay; only connected devices lose their connection and
        // their node.
        for (auto& [address, device] : devices_) {
            if (device.radio == radio && device.connected) {
                device.connected = false;
                dropped.emplace_back(address, device.serial);
                device.serial = 0;
            }
        }
    }
    // Nodes are unplugged after the lock is released. The listener hears only the radio's removal,
    // not each device's disconnection.
    for (const auto& [address, serial] : dropped) {
        if (serial != 0) backend_->unplug(serial);
    }
    if (auto l = listener()) l->onRadioRemoval(radio);
}

void SimBluetoothHost::pair(devio::BluetoothAddress address, const std::string& radio, const std::string& name,
                            bool lowEnergy) {
    std::lock_guard lock(mutex_);
    // Creates or overwrites the pairing. Re-pairing keeps connected and serial, the radio need not
    // exist yet, and the listener is not told.
    Paired& device = devices_[address];
    device.radio = radio;
    device.name = name;
    device.lowEnergy = lowEnergy;
}

void SimBluetoothHost::unpair(devio::BluetoothAddress address) {
    std::string radio;
    std::uint32_t serial = 0;
    bool wasConnected = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(address);
        if (found == devices_.end()) return;
        radio = found->second.radio;
        serial = found->second.serial;
        wasConnected = found->second.connected;
        devices_.erase(found);
    }
    // The node goes first. Then the listener hears the disconnection, if there was one, before the
    // unpairing.
    if (serial != 0) backend_->unplug(serial);
    const auto l = listener();
    if (!l) return;
    if (wasConnected) l->onDeviceDisconnected(radio, address);
    l->onDeviceUnpaired(radio, address);
}

std::uint32_t SimBluetoothHost::connect(devio::BluetoothAddress address, std::shared_ptr<IDeviceModel> model) {
    std::string radio;
    bool lowEnergy = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(address);
        // Returns 0 for an unknown address, for a device already connected, or for one whose radio
        // is absent.
        if (found == devices_.end() || found->second.connected) return 0;
        if (std::find(radios_.begin(), radios_.end(), found->second.radio) == radios_.end()) return 0;
        // The device is marked connected before the lock is released, so a concurrent second
        // connect returns 0.
        found->second.connected = true;
        radio = found->second.radio;
        lowEnergy = found->second.lowEnergy;
    }
    // The stack reports the link before the HID node appears on it.
    if (auto l = listener()) l->onDeviceConnected(radio, address, lowEnergy);
    // The model is wrapped with the address text, which deviceForHidPath later parses back from
    // the node's unique id. A null model connects with no node and serial 0.
    const std::uint32_t serial =
        model ? backend_->plug(std::make_shared<BluetoothLinkedModel>(std::move(model), uniqText(address)), Millis{0})
              : 0;
    // The device is looked up again because it may have been unpaired meanwhile; the serial is
    // returned either way.
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(address);
    if (found != devices_.end()) found->second.serial = serial;
    return serial;
}

void SimBluetoothHost::disconnect(devio::BluetoothAddress address) {
    std::string radio;
    std::uint32_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = devices_.find(address);
        if (found == devices_.end() || !found->second.connected) return;
        found->second.connected = false;
        radio = found->second.radio;
        serial = found->second.serial;
        found->second.serial = 0;
    }
    // Serial 0 means there is no node to unplug, as for a device connected without a model.
    if (serial != 0) backend_->unplug(serial);
    if (auto l = listener()) l->onDeviceDisconnected(radio, address);
}

std::string SimBluetoothHost::uniqText(devio::BluetoothAddress address) {
    char text[18];
    // Bits 40 to 47 come first, so 0x0123456789AB gives 01:23:45:67:89:ab. The 17 characters plus
    // the terminator fill the 18-byte buffer, and bits above 47 are dropped.
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

std::optional<devio::BluetoothAddress> SimBluetoothHost::parseUniq(const std::string& text) {
    // This is the exact length of uniqText's form: six pairs and five colons.
    if (text.size() != 17) return std::nullopt;
    devio::BluetoothAddress address = 0;
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 must be colons.
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            continue;
        }
        // Setting bit 0x20 folds A to F into a to f and leaves digits unchanged, so either case
        // parses.
        const int lower = c | 0x20;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (lower >= 'a' && lower <= 'f') digit = lower - 'a' + 10;
        if (digit < 0) return std::nullopt;
        // Each digit shifts in four bits, so "01:23:45:67:89:AB" yields 0x0123456789AB.
        address = (address << 4) | static_cast<devio::BluetoothAddress>(digit);
    }
    return address;
}

}  // namespace sim
