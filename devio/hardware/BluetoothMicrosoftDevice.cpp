/*
 * Represents one Bluetooth device for the bus. It caches whether the device is connected and on
 * which radio under mutex_, and sends every real query to the bus through a weak pointer after
 * calling lazy_start. The bus calls connect, disconnect, unpair and
 * resolve_unknown_connected_radio when the host reports a change, and each of these re-produces
 * the change to BtConnect, BtFastConnect or BtUnpair subscribers. connected_known_ separates
 * "queried at least once" from the optimistic default used when no query has succeeded.
 */
#include "devio/hardware/BluetoothMicrosoftDevice.h"

#include "devio/base/ThreadError.h"
#include "devio/hardware/BluetoothMicrosoftBus.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {
constexpr const char* kTag = "Untagged";
constexpr const char* kUnknownRadio = "unknown";
}  // namespace

BluetoothMicrosoftDevice::BluetoothMicrosoftDevice(std::weak_ptr<BluetoothMicrosoftBus> bus, std::string address_text,
                                                   std::uint64_t address, int bus_type)
    : address_text_(std::move(address_text)), bus_(std::move(bus)), address_(address), bus_type_(bus_type) {
    xLogPrint(kTag, 2, "devio::BluetoothMicrosoftDevice::BluetoothMicrosoftDevice", "BluetoothMicrosoftDevice constructor");
}

BluetoothMicrosoftDevice::~BluetoothMicrosoftDevice() {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::~BluetoothMicrosoftDevice";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::~BluetoothMicrosoftDevice enter");
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::~BluetoothMicrosoftDevice exit");
}

std::shared_ptr<IBluetoothBus> BluetoothMicrosoftDevice::bus() { return bus_.lock(); }

bool BluetoothMicrosoftDevice::connected() {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::connected";
    {
        std::lock_guard lock(mutex_);
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected enter, addr=%s, _connected_known = %d, _connected = %d",
                  address_text_.c_str(), connected_known_ ? 1 : 0, connected_ ? 1 : 0);
    }
    // The bus is queried without mutex_ held; the lock is taken only to log and, below, to store
    // the answer.
    bool answered = false;
    bool c = false;
    std::string r;
    if (const auto bus = bus_.lock()) {
        if (!bus->lazy_start()) {
            xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected exit, false - lazy start failed");
            // A failed start returns false and leaves the cached state untouched.
            return false;
        }
        answered = bus->get_connect_state_via_bgdi(address_, bus_type_, &c, &r, nullptr);
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected got_state %d", answered ? 1 : 0);
    }
    std::lock_guard lock(mutex_);
    if (answered) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected got_state");
        connected_ = c;
        connected_known_ = true;
        connected_radio_ = r;
    } else if (!connected_known_) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected returning true (unknown)");
        connected_ = true;
        if (connected_radio_.empty()) connected_radio_ = kUnknownRadio;
        return true;
    } else {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected could not get state, but connected state already known");
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected returning %d", connected_ ? 1 : 0);
    return connected_;
}

// Returns the cached radio only while connected_ is set, and an empty string otherwise.
std::string BluetoothMicrosoftDevice::connected_radio(std::string path, int bus_type) {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::connected_radio";
    std::string result;
    {
        std::lock_guard lock(mutex_);
        if (connected_) result = connected_radio_;
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected_radio %s, bus %d, pathsize %d", result.c_str(), bus_type,
              static_cast<int>(path.size()));
    // An "unknown" radio is resolved through the bus from the HID path when bus_type is not 5 and
    // a path was given; the answer is cached only when the bus returns a non-empty radio.
    if (result == kUnknownRadio && bus_type != 5 && !path.empty()) {
        xLogPrint(kTag, 2, "devio::BluetoothMicrosoftDevice::find_radio_via_pnp",
                  "BluetoothMicrosoftDevice::find_radio_via_pnp enter, from path %s", path.c_str());
        std::string found;
        if (const auto bus = bus_.lock()) {
            found = bus->find_radio_via_pnp(path);
        } else {
            set_thread_error(BusUnavailable);
        }
        xLogPrint(kTag, 2, "devio::BluetoothMicrosoftDevice::find_radio_via_pnp",
                  "BluetoothMicrosoftDevice::find_radio_via_pnp returning %s", found.c_str());
        if (!found.empty()) {
            xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::connected_radio using results from pnp crawl");
            result = found;
            std::lock_guard lock(mutex_);
            connected_radio_ = found;
        }
    }
    return result;
}

// radio is passed through to the bus: "unknown" passes unchecked, and a classic device that is not
// paired comes back with radio cleared and true returned.
bool BluetoothMicrosoftDevice::verify_pairing(std::string& radio) {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::verify_pairing";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_pairing validating %s", radio.c_str());
    const auto bus = bus_.lock();
    if (!bus) {
        set_thread_error(BusUnavailable);
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_pairing done using BluetoothGetDeviceInfo to validate pairing");
        return false;
    }
    if (!bus->lazy_start()) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_pairing exit, false - lazy start failed");
        return false;
    }
    const bool ran = bus->verify_pairing_via_bgdi(address_, radio, bus_type_);
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_pairings sbus->verify_pairing returned %d, pairing now %s",
              ran ? 1 : 0, radio.c_str());
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_pairing done using BluetoothGetDeviceInfo to validate pairing");
    return ran;
}

// Goes to the bus's radio set, so "unknown" is present whenever any radio is known; a destroyed
// bus counts as absent.
bool BluetoothMicrosoftDevice::radio_present(std::string radio) {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::visible";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::visible enter, checking radio %s", radio.c_str());
    const auto bus = bus_.lock();
    if (bus && bus->radio_known(radio)) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::visible returning true, radio is present");
        return true;
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::visible returning false, radio not present");
    return false;
}

// Asks only for the name; if no radio answers, or the bus is gone, an empty string is returned.
std::string BluetoothMicrosoftDevice::name() {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::name";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::name entry");
    std::string name;
    if (const auto bus = bus_.lock()) {
        if (!bus->lazy_start()) {
            xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::name exit, false - lazy start failed");
            return {};
        }
        bus->get_connect_state_via_bgdi(address_, bus_type_, nullptr, nullptr, &name);
    } else {
        set_thread_error(BusUnavailable);
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::name exit, returning %s", name.c_str());
    return name;
}

// Returns true without asking the bus.
bool BluetoothMicrosoftDevice::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_connection_following_timeout() enter");
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::verify_connection_following_timeout() exit, returning %d", 1);
    return true;
}

bool BluetoothMicrosoftDevice::on_subscribe(IBluetoothDevice::BtConnect* /*subscriber*/) {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::on_subscribe";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::on_subscribe enter");
    const auto bus = bus_.lock();
    // Subscribing is refused only when the bus exists and lazy_start failed for a reason other
    // than BluetoothDisabled.
    if (!bus || bus->lazy_start() || thread_error().err == BluetoothDisabled) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::on_subscribe exit, ret=%d", 1);
        return true;
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::on_subscribe exit, false - lazy start failed");
    return false;
}

// Records the radio, then notifies BtFastConnect subscribers before BtConnect subscribers.
void BluetoothMicrosoftDevice::connect(std::string radio) {
    {
        std::lock_guard lock(mutex_);
        connected_radio_ = radio;
    }
    Producer<BtFastConnect>::produce([radio](BtFastConnect* s) { s->onBtFastConnect(radio); },
                                     "BluetoothMicrosoftDevice::BtFastConnect::onBtFastConnect");
    Producer<BtConnect>::produce([radio](BtConnect* s) { s->onBtConnect(radio); },
                                 "BluetoothMicrosoftDevice::BtConnect::onBtConnect");
}

// connected_ and connected_radio_ are left as they are; subscribers see the event, and the next
// connected() call queries the bus again.
void BluetoothMicrosoftDevice::disconnect() {
    Producer<BtFastConnect>::produce([](BtFastConnect* s) { s->onBtFastDisconnect(); },
                                     "BluetoothMicrosoftDevice::BtFastConnect::onBtFastDisconnect");
    Producer<BtConnect>::produce([](BtConnect* s) { s->onBtDisconnect(); },
                                 "BluetoothMicrosoftDevice::BtConnect::onBtDisconnect");
}

void BluetoothMicrosoftDevice::unpair(std::string radio) {
    Producer<BtUnpair>::produce([radio](BtUnpair* s) { s->onBtUnpair(radio); },
                                "BluetoothMicrosoftDevice::BtUnpair::onBtUnpair");
}

// Replaces the radio only while it is "unknown", and produces onBtPairingResolve after releasing
// mutex_, so subscribers may call back into this device.
void BluetoothMicrosoftDevice::resolve_unknown_connected_radio(std::string radio) {
    constexpr const char* fn = "devio::BluetoothMicrosoftDevice::resolve_unknown_connected_radio";
    bool resolve = false;
    {
        std::lock_guard lock(mutex_);
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::resolve_unknown_connected_radio existing _connected_radio is %s",
                  connected_radio_.c_str());
        if (connected_radio_ == kUnknownRadio) {
            xLogPrint(kTag, 2, fn, "BluetoothMicrosoftDevice::resolve_unknown_connected_radio setting _connected_radio to %s",
                      radio.c_str());
            connected_radio_ = radio;
            resolve = true;
        }
    }
    if (resolve) {
        Producer<BtConnect>::produce([radio](BtConnect* s) { s->onBtPairingResolve(radio); },
                                     "BluetoothMicrosoftDevice::BtConnect::onBtPairingUpdate");
    }
}

}  // namespace devio
