/*
 * Tracks the host's Bluetooth stack for the device layer: which radios exist, which device a HID
 * path or a remembered address text belongs to, and whether a device is connected, still paired,
 * or has a name. lazy_start must run before any query; it starts the HID bus, registers HostEvents
 * with the host and announces the radios already present. Host notifications go through HostEvents
 * into the host_* methods; radio changes are re-produced as internal events that the bus handles
 * itself on the run loop, which updates radios_ and re-announces them externally. Devices are
 * created once per address in devices_ and are shared with path_cache_, and connection changes
 * reach them as connect, disconnect and unpair calls.
 */
#include "devio/hardware/BluetoothMicrosoftBus.h"

#include <cstdio>
#include <vector>

#include "devio/base/DevioException.h"
#include "devio/base/IBusOwner.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {
constexpr const char* kTag = "Untagged";
constexpr const char* kUnknownRadio = "unknown";
// Bus type values handed to each device and to the stack queries; the queries treat any type other
// than kClassic as Low Energy.
constexpr int kClassic = 2;
constexpr int kLowEnergy = 3;
}  // namespace

// Hands the host's notifications to the bus while it lives.
class BluetoothMicrosoftBus::HostEvents : public IBluetoothHostListener {
public:
    explicit HostEvents(std::weak_ptr<BluetoothMicrosoftBus> bus) : bus_(std::move(bus)) {}
    void onRadioArrival(const std::string& radio) override {
        if (auto bus = bus_.lock()) bus->host_radio(radio, true);
    }
    void onRadioRemoval(const std::string& radio) override {
        if (auto bus = bus_.lock()) bus->host_radio(radio, false);
    }
    void onDeviceConnected(const std::string& radio, BluetoothAddress address, bool low_energy) override {
        if (auto bus = bus_.lock()) bus->host_connected(radio, address, low_energy);
    }
    void onDeviceDisconnected(const std::string& radio, BluetoothAddress address) override {
        if (auto bus = bus_.lock()) bus->host_disconnected(radio, address);
    }
    void onDeviceUnpaired(const std::string& radio, BluetoothAddress address) override {
        if (auto bus = bus_.lock()) bus->host_unpaired(radio, address);
    }

private:
    const std::weak_ptr<BluetoothMicrosoftBus> bus_;
};

BluetoothMicrosoftBus::BluetoothMicrosoftBus(std::weak_ptr<Win32Bus> bus, bool active,
                                             std::shared_ptr<IBluetoothHost> host, std::weak_ptr<IBusOwner> owner)
    : hid_(std::move(bus)), active_(active), host_(std::move(host)), owner_(std::move(owner)) {
    xLogPrint(kTag, 2, "devio::BluetoothMicrosoftBus::BluetoothMicrosoftBus", "BluetoothMicrosoftBus constructor");
}

// unsubscribe_all comes first, so no radio event reaches this object while stop clears the host
// and the radio set.
BluetoothMicrosoftBus::~BluetoothMicrosoftBus() {
    unsubscribe_all();
    stop();
}

// Formats only the low 48 bits as 4, 2 and 6 hex digits. For example, 0x001122334455 becomes
// "0011:22:334455"; 14 characters plus the terminator fit in the 16-byte buffer.
std::string BluetoothMicrosoftBus::address_text(std::uint64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X:%02X:%02X%02X%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

// Inverse of address_text, accepting either letter case. "0011:22:334455" shifts its 12 digits in
// one by one to give 0x001122334455; a wrong length, a misplaced colon or any non-hex character
// gives nullopt.
std::optional<std::uint64_t> BluetoothMicrosoftBus::parse_address_text(const std::string& text) {
    // 4 hex digits, colon, 2, colon, 6.
    if (text.size() != 14 || text[4] != ':' || text[7] != ':') return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) continue;
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        address = (address << 4) | static_cast<std::uint64_t>(digit);
    }
    return address;
}

// Does nothing once the owner is gone.
void BluetoothMicrosoftBus::report(const char* context) {
    if (auto owner = owner_.lock()) owner->report_unreported_error(context);
}

// ---- start and stop ----

bool BluetoothMicrosoftBus::lazy_start() {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::lazy_start";
    // Without the lock once started: a radio announcement on another thread
    // may hold an event lock that the starting thread waits for.
    if (started_) return true;
    // The check is repeated under the lock because a second thread may have finished starting
    // while this one waited.
    std::lock_guard start_lock(start_mutex_);
    if (started_) return true;
    if (!active_) {
        // An inactive bus never starts: started_ stays false, and every call fails again with
        // BluetoothDisabled, which on_subscribe in the device treats as acceptable.
        set_thread_error(BluetoothDisabled);
        return false;
    }
    const auto self = shared_from_this();
    // The bus subscribes to its own internal radio events with run-loop delivery, so host_radio's
    // events reach onRadioArrival and onRadioRemoval on the run loop rather than on the host's
    // thread.
    Subscriber<IBluetoothBus::RadioArrivalRemovalInternal>::subscribe(
        std::static_pointer_cast<Producer<IBluetoothBus::RadioArrivalRemovalInternal>>(self), kDeliveryRunLoop, "");
    const auto hid = hid_.lock();
    if (!hid) {
        set_thread_error(BusUnavailable);
        return false;
    }
    try {
        // The stack's notifications are served on the HID bus's thread.
        hid->lazyStart();
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 1, fn, "-bt- exception on registerInterfaceNotification");
        return false;
    }
    // Created once and kept for the bus's lifetime, so a repeated start attempt hands the host the
    // same listener.
    if (!events_) events_ = std::make_shared<HostEvents>(weak_from_this());
    std::string problem;
    const HostResult<bool> watching =
        host_ ? host_->start(events_, problem) : HostResult<bool>::failure(0);
    if (!watching.ok()) {
        // Without a stack there is no radio; everything else goes on.
        xLogPrint(kTag, 1, fn, "-bt- no Bluetooth stack, no radio: %s",
                  problem.empty() ? "the host has none" : problem.c_str());
    }
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftBus::lazy_start window is %p", static_cast<void*>(hid.get()));
    started_ = true;  // before the radios: their announcements may query devices
    find_radios();
    return true;
}

// Calls onRadioArrival directly rather than through the run loop, so radios_ already holds every
// radio the host reports when lazy_start returns.
void BluetoothMicrosoftBus::find_radios() {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::find_radios";
    xLogPrint(kTag, 2, fn, "Bluetooth - find_radios");
    for (const std::string& radio : host_ ? host_->radios() : std::vector<std::string>{}) {
        xLogPrint(kTag, 2, fn, "-bt- radio found: %s", radio.c_str());
        onRadioArrival(radio);
    }
    xLogPrint(kTag, 2, fn, "-bt- find_radios exit (%d radios)", static_cast<int>(radios_copy().size()));
}

void BluetoothMicrosoftBus::stop() {
    // Lock order is start_mutex_, then radio_mutex_; code that takes both must take them in this
    // order.
    std::lock_guard start_lock(start_mutex_);
    if (!started_) return;
    if (host_) host_->stop();
    std::lock_guard lock(radio_mutex_);
    radios_.clear();
}

// Returns a copy, so callers can iterate, and call the host per radio, without holding
// radio_mutex_.
std::set<std::string> BluetoothMicrosoftBus::radios_copy() {
    std::lock_guard lock(radio_mutex_);
    return radios_;
}

// ---- radios ----

void BluetoothMicrosoftBus::onRadioArrival(std::string radio) {
    xLogPrint(kTag, 2, "devio::BluetoothMicrosoftBus::onRadioArrival", "radio arrived: %s", radio.c_str());
    {
        std::lock_guard lock(radio_mutex_);
        radios_.insert(radio);
    }
    Producer<IBluetoothBus::RadioArrivalRemovalExternal>::produce([radio](IBluetoothBus::RadioArrivalRemovalExternal* s) { s->onRadioArrival(radio); },
                                                   "RadioArrivalRemovalInternal::onRadioArrival");
}

void BluetoothMicrosoftBus::onRadioRemoval(std::string radio) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::onRadioRemoval";
    bool known = false;
    {
        std::lock_guard lock(radio_mutex_);
        // Only a radio that was in the set disconnects devices, but the external removal event
        // below is produced in either case.
        known = radios_.erase(radio) != 0;
    }
    if (known) {
        xLogPrint(kTag, 2, fn, "Bluetooth - radio was removed");
        std::map<std::uint64_t, std::shared_ptr<BluetoothMicrosoftDevice>> copy;
        {
            std::lock_guard lock(devices_mutex_);
            // Works on a copy so that device->disconnect(), which calls subscribers, runs without
            // devices_mutex_ held.
            copy = devices_;
        }
        for (const auto& [address, device] : copy) {
            // Disconnects only the devices whose cached connected radio is the removed one.
            if (device->connected_radio("", 5) == radio) device->disconnect();
        }
    }
    Producer<IBluetoothBus::RadioArrivalRemovalExternal>::produce([radio](IBluetoothBus::RadioArrivalRemovalExternal* s) { s->onRadioRemoval(radio); },
                                                   "RadioArrivalRemovalInternal::onRadioRemoval");
}

bool BluetoothMicrosoftBus::radio_known(const std::string& radio) {
    std::lock_guard lock(radio_mutex_);
    // "unknown" stands for an unresolved radio: it counts as present whenever at least one radio
    // is known.
    if (radio == kUnknownRadio) return !radios_.empty();
    return radios_.count(radio) != 0;
}

// ---- host notifications ----

void BluetoothMicrosoftBus::host_radio(const std::string& radio, bool arrived) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::process_wm_devicechange";
    xLogPrint(kTag, 2, fn, "-bt- %s, DBT_DEVTYP_DEVICEINTERFACE, GUID_BTHPORT_DEVICE_INTERFACE",
              arrived ? "DBT_DEVICEARRIVAL" : "DBT_DEVICEREMOVECOMPLETE");
    if (arrived) {
        Producer<IBluetoothBus::RadioArrivalRemovalInternal>::produce(
            [radio](IBluetoothBus::RadioArrivalRemovalInternal* s) { s->onRadioArrival(radio); },
            "RadioArrivalRemovalInternal::onRadioArrival");
    } else {
        Producer<IBluetoothBus::RadioArrivalRemovalInternal>::produce(
            [radio](IBluetoothBus::RadioArrivalRemovalInternal* s) { s->onRadioRemoval(radio); },
            "RadioArrivalRemovalInternal::onRadioRemoval");
    }
}

void BluetoothMicrosoftBus::host_connected(const std::string& radio, std::uint64_t address, bool low_energy) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::process_wm_devicechange";
    const std::string text = address_text(address);
    if (low_energy) {
        xLogPrint(kTag, 2, fn, "BLE device %s has connected", text.c_str());
        // Creates the device on first sight. For Low Energy, an "unknown" radio is resolved
        // (emitting onBtPairingResolve) before the connect events go out.
        const auto device = device_for_address(address, kLowEnergy);
        device->resolve_unknown_connected_radio(radio);
        device->connect(radio);
    } else {
        xLogPrint(kTag, 2, fn, "Bluetooth device %s has connected (PSM_HID_INTERRUPT)", text.c_str());
        device_for_address(address, kClassic)->connect(radio);
    }
}

void BluetoothMicrosoftBus::host_disconnected(const std::string& radio, std::uint64_t address) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::process_wm_devicechange";
    (void)radio;
    // An address the bus has never seen is ignored; no device is created for it.
    const auto device = find_device(address);
    if (!device) return;
    const std::string text = address_text(address);
    if (device->bt_type() == kLowEnergy) {
        xLogPrint(kTag, 2, fn, "BLE device %s has disconnected", text.c_str());
    } else {
        xLogPrint(kTag, 2, fn, "Bluetooth device %s has disconnected (PSM_HID_INTERRUPT)", text.c_str());
    }
    device->disconnect();
}

void BluetoothMicrosoftBus::host_unpaired(const std::string& radio, std::uint64_t address) {
    const auto device = find_device(address);
    if (!device) return;
    xLogPrint(kTag, 2, "devio::BluetoothMicrosoftBus::process_wm_devicechange",
              "Bluetooth device %s has unpaired (removed BDIF_PERSONAL or BDIF_LE_PERSONAL)",
              address_text(address).c_str());
    device->unpair(radio);
}

// ---- devices ----

std::shared_ptr<BluetoothMicrosoftDevice> BluetoothMicrosoftBus::device_for_address(std::uint64_t address,
                                                                                    int bus_type) {
    std::lock_guard lock(devices_mutex_);
    auto& slot = devices_[address];
    if (!slot) slot = std::make_shared<BluetoothMicrosoftDevice>(weak_from_this(), address_text(address), address, bus_type);
    return slot;
}

std::shared_ptr<BluetoothMicrosoftDevice> BluetoothMicrosoftBus::find_device(std::uint64_t address) {
    std::lock_guard lock(devices_mutex_);
    const auto found = devices_.find(address);
    return found == devices_.end() ? nullptr : found->second;
}

// Answers from path_cache_ when it can, including a cached null, which means "not a Bluetooth
// device". Otherwise it calls lookup_path without path_mutex_ held, because that call reaches the
// host and device_for_address.
std::shared_ptr<IBluetoothDevice> BluetoothMicrosoftBus::device_paired_on_path(std::string path) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::device_paired_on_path";
    xLogPrint(kTag, 2, fn, "device_paired_on_path entry");
    {
        std::lock_guard lock(path_mutex_);
        const auto cached = path_cache_.find(path);
        if (cached != path_cache_.end()) {
            if (cached->second) {
                xLogPrint(kTag, 2, fn, "device_paired_on_path - Got cached address %s for path %s",
                          cached->second->path().c_str(), path.c_str());
            } else {
                xLogPrint(kTag, 2, fn, "device_paired_on_path - Got cached no address for path %s", path.c_str());
            }
            return cached->second;
        }
    }
    const auto device = lookup_path(path);
    std::lock_guard lock(path_mutex_);
    // A remembered device's address may find its pairing later (the stack
    // was not up yet); a node's answer never changes.
    if (device || !parse_address_text(path)) path_cache_[path] = device;
    xLogPrint(kTag, 2, fn, "device_paired_on_path exit, returning %d", device ? 1 : 0);
    return device;
}

std::shared_ptr<BluetoothMicrosoftDevice> BluetoothMicrosoftBus::lookup_path(const std::string& path) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::device_paired_on_path";
    if (!host_) return nullptr;
    // An address text is checked against the host's own radio list, not radios_, so it can match
    // before the bus has started.
    if (const auto address = parse_address_text(path)) {
        // A remembered device: known when a radio holds its pairing.
        for (const std::string& radio : host_->radios()) {
            const auto info = host_->deviceInfo(radio, *address);
            if (info.ok() && info.value->paired) {
                xLogPrint(kTag, 2, fn, "-bt- Got address %s for path %s", path.c_str(), path.c_str());
                return device_for_address(*address, info.value->lowEnergy ? kLowEnergy : kClassic);
            }
        }
        xLogPrint(kTag, 2, fn, "-bt- Returning %d no address for path %s", 0, path.c_str());
        return nullptr;
    }
    const auto link = host_->deviceForHidPath(path);
    // The logged value is 0 for a Low Energy link even though that link is still returned below.
    xLogPrint(kTag, 2, fn, "device_paired_on_path bluetooth check returned %d", link && !link->lowEnergy ? 1 : 0);
    if (!link) {
        xLogPrint(kTag, 2, fn, "-bt- Returning %d no address for path %s", 0, path.c_str());
        return nullptr;
    }
    const std::string text = address_text(link->address);
    if (link->lowEnergy) {
        xLogPrint(kTag, 2, fn, "device_paired_on_path checking BLE");
        xLogPrint(kTag, 2, fn, "-bt- Got BLE address %s for path %s", text.c_str(), path.c_str());
    } else {
        xLogPrint(kTag, 2, fn, "-bt- Got address %s for path %s", text.c_str(), path.c_str());
    }
    return device_for_address(link->address, link->lowEnergy ? kLowEnergy : kClassic);
}

std::string BluetoothMicrosoftBus::find_radio_via_pnp(const std::string& path) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::find_radio_via_pnp";
    xLogPrint(kTag, 2, fn, "-bt- enter, from path %s", path.c_str());
    std::string radio;
    // Without a host, or with no link for the path, this returns an empty string.
    if (host_) {
        if (const auto link = host_->deviceForHidPath(path)) radio = link->radio;
    }
    xLogPrint(kTag, 2, fn, "-bt- returning %s", radio.c_str());
    return radio;
}

// ---- the stack's device information ----

bool BluetoothMicrosoftBus::get_connect_state_via_bgdi(std::uint64_t address, int bus_type, bool* connected,
                                                       std::string* radio, std::string* name) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::get_connect_state_via_bgdi";
    const std::string text = address_text(address);
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftBus::get_connect_state_via_bgdi entry, addr=%s", text.c_str());
    ErrorCode code = RadioNotPresent;
    HostError host_error = 0;
    // Connected when any radio says so: a later radio that does not hold the
    // connection does not undo an earlier one that does.
    bool any = false;
    for (const std::string& each : radios_copy()) {
        const auto info = host_ ? host_->deviceInfo(each, address) : HostResult<BluetoothDeviceInfo>::failure(0);
        if (!info.ok()) {
            xLogPrint(kTag, 2, fn, "-bt- BluetoothGetDeviceInfo addr=%s radio=%s returned error %08x gle=0x%x",
                      text.c_str(), each.c_str(), static_cast<unsigned>(info.error), static_cast<unsigned>(info.error));
            // Only the first failure, and only while nothing has answered, is recorded and
            // reported to the owner. For radios {A, B} where A fails and B answers, one report is
            // made, yet the method returns true.
            if (code == RadioNotPresent) {
                code = BluetoothGetDeviceInfoFailed;
                host_error = info.error;
                set_thread_error(code, host_error);
                report("get_connect_state_via_bgdi");
            }
            continue;
        }
        const BluetoothDeviceInfo& got = *info.value;
        xLogPrint(kTag, 2, fn, "-bt- BluetoothGetDeviceInfo addr=%s radio=%s -> class=%x, conn=%d, remem=%d, auth=%d",
                  text.c_str(), each.c_str(), 0u, got.connected ? 1 : 0, got.paired ? 1 : 0, got.paired ? 1 : 0);
        if (name != nullptr) {
            xLogPrint(kTag, 2, fn, "BluetoothGetDeviceInfo name='%s'", got.name.c_str());
            *name = got.name;
        }
        // Classic needs the device to be both connected and paired on this radio; Low Energy needs
        // only connected.
        const bool on_this = got.connected && (bus_type != kClassic || got.paired);
        // connected and radio are written until a radio reports a connection, and then left alone,
        // so a later radio cannot undo it.
        if (!any) {
            if (connected != nullptr) *connected = on_this;
            if (radio != nullptr) *radio = on_this ? each : std::string();
        }
        any = any || on_this;
        xLogPrint(kTag, 2, fn, on_this ? "get_connect_state_via_bgdi connected to %s"
                                       : "get_connect_state_via_bgdi not connected to %s",
                  each.c_str());
        code = NoError;
        host_error = 0;
    }
    set_thread_error(code, host_error);
    xLogPrint(kTag, 2, fn, "get_connect_state_via_bgdi returning %d", code == NoError ? 1 : 0);
    return code == NoError;
}

// radio is both input and output. "unknown" passes at once without touching the thread error. A
// radio missing from radios_ fails with RadioNotPresent. For a classic device that is not paired,
// the radio is cleared while the method still returns true.
bool BluetoothMicrosoftBus::verify_pairing_via_bgdi(std::uint64_t address, std::string& radio, int bus_type) {
    constexpr const char* fn = "devio::BluetoothMicrosoftBus::verify_pairing_via_bgdi";
    xLogPrint(kTag, 2, fn, "BluetoothMicrosoftBus::verify_pairing_via_bgdi entry, addr=%s, pairing=%s",
              address_text(address).c_str(), radio.c_str());
    if (radio == kUnknownRadio) {
        xLogPrint(kTag, 2, fn, "BluetoothMicrosoftBus::verify_pairing_via_bgdi exit, skipping verifying PAIRING_UNKNOWN");
        return true;
    }
    ErrorCode code = RadioNotPresent;
    HostError host_error = 0;
    if (radios_copy().count(radio) == 0) {
        xLogPrint(kTag, 2, fn, "verify_pairing_via_bgdi radio not present");
    } else {
        const auto info = host_ ? host_->deviceInfo(radio, address) : HostResult<BluetoothDeviceInfo>::failure(0);
        if (!info.ok()) {
            xLogPrint(kTag, 2, fn, "-bt- BluetoothGetDeviceInfo addr=%s radio=%s returned error %08x gle=0x%x",
                      address_text(address).c_str(), radio.c_str(), static_cast<unsigned>(info.error),
                      static_cast<unsigned>(info.error));
            code = BluetoothGetDeviceInfoFailed;
            host_error = info.error;
        } else {
            code = NoError;
            // Low Energy devices are never checked against the paired flag; an answer alone is
            // enough.
            if (bus_type != kClassic) {
                xLogPrint(kTag, 2, fn, "verify_pairing_via_bgdi BLE doesn't get pairing info, so consider it paired");
            } else if (info.value->paired) {
                xLogPrint(kTag, 2, fn, "verify_pairing_via_bgdi is paired");
            } else {
                radio.clear();
                xLogPrint(kTag, 2, fn, "verify_pairing_via_bgdi not paired");
            }
        }
    }
    set_thread_error(code, host_error);
    xLogPrint(kTag, 2, fn, "verify_pairing_via_bgdi returning %d", code == NoError ? 1 : 0);
    return code == NoError;
}

}  // namespace devio
