/*
 * Mirrors BlueZ's adapters and devices from the system D-Bus into two maps keyed by object path,
 * and turns their changes into listener notices. open() connects, subscribes to the ObjectManager
 * and property signals, to BlueZ's name ownership and to logind's sleep signal, then loads all
 * managed objects. The serving thread calls process(), which dispatches signals while holding
 * mutex_. The handlers queue notices, and flush_notices delivers them after the lock is released.
 * Query methods on other threads read the same maps under the lock, and deviceForHidPath ties a
 * HID node's uevent text to a Bluetooth address and radio.
 */
#include "devio/platform/linux/BluezBluetoothHost.h"

#include <cerrno>
#include <cstring>

#include "devio/platform/linux/HidUevent.h"

namespace devio {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kDbus = "org.freedesktop.DBus";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr std::uint32_t kBusBluetooth = 0x0005;
constexpr const char* kHidOverGatt = "00001812-0000-1000-8000-00805f9b34fb";
constexpr const char* kHidClassic = "00001124-0000-1000-8000-00805f9b34fb";

// The contents signature of the variant the message is at, or empty.
std::string variant_type(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    // A peek result of zero or less means the end of the enclosing container or an error, and both
    // give an empty signature.
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || contents == nullptr) return {};
    return contents;
}

bool read_variant_text(sd_bus_message* m, const char* sig, std::string& out) {
    if (sd_bus_message_enter_container(m, 'v', sig) < 0) return false;
    const char* value = nullptr;
    // sig is "s" or "o", and both are read as text; the pointer belongs to the message, so the
    // value is copied into out before the container is left.
    const bool ok = sd_bus_message_read_basic(m, sig[0], &value) >= 0 && value != nullptr;
    if (ok) out = value;
    sd_bus_message_exit_container(m);
    return ok;
}

bool read_variant_bool(sd_bus_message* m, bool& out) {
    if (sd_bus_message_enter_container(m, 'v', "b") < 0) return false;
    int value = 0;
    const bool ok = sd_bus_message_read_basic(m, 'b', &value) >= 0;
    if (ok) out = value != 0;
    sd_bus_message_exit_container(m);
    return ok;
}

bool read_variant_strings(sd_bus_message* m, std::vector<std::string>& out) {
    if (sd_bus_message_enter_container(m, 'v', "as") < 0) return false;
    char** values = nullptr;
    const bool ok = sd_bus_message_read_strv(m, &values) >= 0;
    if (ok && values != nullptr) {
        for (char** v = values; *v != nullptr; ++v) out.emplace_back(*v);
    }
    // read_strv hands over a newly allocated array; the strings were copied above, so the array
    // and each entry are freed here.
    if (values != nullptr) {
        for (char** v = values; *v != nullptr; ++v) free(*v);
        free(values);
    }
    sd_bus_message_exit_container(m);
    return ok;
}

}  // namespace

BluezBluetoothHost::BluezBluetoothHost(Connector connector, UeventReader uevent)
    : connector_(std::move(connector)), uevent_(std::move(uevent)) {}

// Accepts exactly six two-digit hex groups separated by colons, in either case. Positions 2, 5, 8,
// 11 and 14 must be colons. Each digit shifts in four bits, so the first group ends up in the
// highest byte of the 48 bits filled.
std::optional<BluetoothAddress> BluezBluetoothHost::parseAddress(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    BluetoothAddress address = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            continue;
        }
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        address = address << 4 | static_cast<BluetoothAddress>(digit);
    }
    return address;
}

// ---- serving (the monitor's thread) ----

void BluezBluetoothHost::open() {
    std::lock_guard lock(mutex_);
    // A second open() while connected does nothing.
    if (connection_) return;
    std::string error;
    // An empty connector counts as a failed connection, and the problem text falls back to "no
    // system bus".
    connection_ = connector_ ? connector_(error) : nullptr;
    if (!connection_) {
        problem_ = error.empty() ? "no system bus" : error;
        return;
    }
    // Only these three subscriptions decide success. The name-owner and sleep subscriptions below
    // are attempted, but their results are not checked.
    const bool matched =
        connection_->addSignalMatch(kBluez, "", kObjectManager, "InterfacesAdded",
                                    [this](sd_bus_message* m) { on_interfaces_added(m); }) != 0 &&
        connection_->addSignalMatch(kBluez, "", kObjectManager, "InterfacesRemoved",
                                    [this](sd_bus_message* m) { on_interfaces_removed(m); }) != 0 &&
        connection_->addSignalMatch(kBluez, "", kProperties, "PropertiesChanged",
                                    [this](sd_bus_message* m) { on_properties_changed(m); }) != 0;
    // BlueZ stopping says nothing of its objects, and one starting after us
    // may have them before we ask: its name changing hands tells both.
    connection_->addSignalMatch(kDbus, "/org/freedesktop/DBus", kDbus, "NameOwnerChanged",
                                [this](sd_bus_message* m) { on_name_owner_changed(m); });
    // Without logind there is no resume notice; Bluetooth goes on.
    connection_->addSignalMatch(kLogin, "/org/freedesktop/login1", kLoginManager, "PrepareForSleep",
                                [this](sd_bus_message* m) { on_prepare_for_sleep(m); });
    if (!matched) {
        problem_ = "could not watch BlueZ's signals";
        return;
    }
    // The matches are in place before the load, so an object added between the two steps still
    // arrives as a signal.
    load_locked();
}

void BluezBluetoothHost::load_locked() {
    // The reply is an array of object path to interface-to-properties maps, and each entry is
    // passed to add_interfaces_locked. A successful reply clears problem_, so start() succeeds
    // again after a reload.
    auto reply = connection_->call(kBluez, "/", kObjectManager, "GetManagedObjects");
    if (!reply.ok()) {
        problem_ = "BlueZ does not answer: " + reply.error;
        return;
    }
    problem_.clear();
    sd_bus_message* m = reply.message.get();
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") < 0) return;
    while (sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read_basic(m, 'o', &path) >= 0 && path != nullptr) add_interfaces_locked(path, m);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

void BluezBluetoothHost::close() {
    std::lock_guard lock(mutex_);
    connection_.reset();
    // The "stopped" text makes a later start() fail until a reload clears it.
    problem_ = "stopped";
}

int BluezBluetoothHost::fd() {
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->fd() : -1;
}

short BluezBluetoothHost::events() {
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->events() : 0;
}

int BluezBluetoothHost::timeoutMs() {
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->timeoutMs() : -1;
}

void BluezBluetoothHost::process(std::vector<HidMonitorEvent>& out) {
    {
        std::lock_guard lock(mutex_);
        if (!connection_) return;
        // out_ points at the caller's vector only while process() runs, so on_prepare_for_sleep
        // has somewhere to put the resume event.
        out_ = &out;
        if (!connection_->process()) {
            // The bus went away: from now on no radio.
            connection_.reset();
            // Every known device and radio gets a disconnect or removal notice, and the maps are
            // emptied.
            drop_stack_locked("the system bus connection broke");
        }
        out_ = nullptr;
    }
    // Notices run without the lock, so a listener can call back into radios() or deviceInfo()
    // without deadlocking.
    flush_notices();
}

void BluezBluetoothHost::flush_notices() {
    std::vector<Notice> notices;
    std::shared_ptr<IBluetoothHostListener> listener;
    {
        std::lock_guard lock(mutex_);
        notices.swap(notices_);
        listener = listener_.lock();
    }
    // When the listener has gone away or was never set, the queued notices are dropped.
    if (!listener) return;
    for (const auto& notice : notices) notice(*listener);
}

// ---- signals (under the lock, on the serving thread) ----

void BluezBluetoothHost::add_interfaces_locked(const std::string& path, sd_bus_message* m) {
    if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
        const char* interface = nullptr;
        sd_bus_message_read_basic(m, 's', &interface);
        const std::string name = interface != nullptr ? interface : "";
        if (name == kAdapter) {
            std::string address;
            if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    sd_bus_message_read_basic(m, 's', &key);
                    // From the adapter's properties only a string Address is kept, and every other
                    // entry is skipped.
                    if (key != nullptr && std::strcmp(key, "Address") == 0 && variant_type(m) == "s") {
                        read_variant_text(m, "s", address);
                    } else {
                        sd_bus_message_skip(m, "v");
                    }
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
            }
            // An adapter seen again, for example by a reload, has its address updated but is not
            // announced again.
            const bool fresh = adapters_.count(path) == 0;
            adapters_[path] = address;
            if (fresh) notices_.push_back([path](IBluetoothHostListener& l) { l.onRadioArrival(path); });
        } else if (name == kDevice) {
            // A new device is parsed with announce false, so only the check below can announce it.
            // A known device is parsed with announce true, so only its changes produce notices.
            const bool fresh = devices_.count(path) == 0;
            Device& device = devices_[path];
            update_device_locked(path, device, m, !fresh);
            if (fresh && device.connected && device.paired) {
                const Device d = device;
                notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceConnected(d.adapter, d.address, d.lowEnergy); });
            }
        } else {
            // Other interfaces are skipped whole, with their properties.
            sd_bus_message_skip(m, "a{sv}");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

void BluezBluetoothHost::update_device_locked(const std::string& /*path*/, Device& device, sd_bus_message* m,
                                              bool announce) {
    // The copy taken before the update is what the change notices below are compared against.
    const Device before = device;
    std::vector<std::string> uuids;
    std::string address_type;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key_text = nullptr;
        sd_bus_message_read_basic(m, 's', &key_text);
        const std::string key = key_text != nullptr ? key_text : "";
        const std::string type = variant_type(m);
        std::string text;
        if (key == "Address" && type == "s" && read_variant_text(m, "s", text)) {
            if (const auto a = parseAddress(text)) device.address = *a;
        } else if (key == "Adapter" && type == "o" && read_variant_text(m, "o", text)) {
            device.adapter = text;
        } else if (key == "Alias" && type == "s" && read_variant_text(m, "s", text)) {
            device.name = text;
        } else if (key == "Name" && type == "s" && read_variant_text(m, "s", text)) {
            // Alias always wins. Name only fills an empty name, so within one dictionary an Alias
            // that comes after Name overwrites it, and a Name that comes after Alias is ignored.
            if (device.name.empty()) device.name = text;
        } else if (key == "Connected" && type == "b") {
            read_variant_bool(m, device.connected);
        } else if (key == "Paired" && type == "b") {
            read_variant_bool(m, device.paired);
        } else if (key == "AddressType" && type == "s") {
            read_variant_text(m, "s", address_type);
        } else if (key == "UUIDs" && type == "as") {
            read_variant_strings(m, uuids);
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    // lowEnergy is recomputed only when UUIDs arrive. It is true only when HID over GATT is listed
    // and classic HID is not, so a device listing both gets false.
    if (!uuids.empty()) {
        bool gatt = false;
        bool classic = false;
        for (const auto& u : uuids) {
            gatt = gatt || u == kHidOverGatt;
            classic = classic || u == kHidClassic;
        }
        device.lowEnergy = gatt && !classic;
    }
    // A random address type forces lowEnergy to true, even when the UUIDs said otherwise.
    if (address_type == "random") device.lowEnergy = true;
    if (!announce) return;
    const Device d = device;
    // Notices are queued in order: disconnect, unpaired, connected. A connect notice needs a
    // change to connected while the device is paired.
    if (before.connected && !d.connected) {
        notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceDisconnected(d.adapter, d.address); });
    }
    if (before.paired && !d.paired) {
        notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceUnpaired(d.adapter, d.address); });
    }
    if (!before.connected && d.connected && d.paired) {
        notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceConnected(d.adapter, d.address, d.lowEnergy); });
    }
}

void BluezBluetoothHost::on_interfaces_added(sd_bus_message* m) {
    const char* path = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0 || path == nullptr) return;
    // The adapter count from before the add shows whether this signal brought a new radio.
    const std::size_t radios = adapters_.size();
    add_interfaces_locked(path, m);
    // A radio that comes (BlueZ starting, an adapter plugged in) brings its
    // remembered devices in signals of their own, after its own. Asking for
    // every object takes them in before the radio is announced, so the
    // listener finds its paired devices on it.
    if (adapters_.size() > radios) load_locked();
}

void BluezBluetoothHost::on_interfaces_removed(sd_bus_message* m) {
    const char* path_text = nullptr;
    char** interfaces = nullptr;
    // The signal body is the object path followed by an array of interface names.
    if (sd_bus_message_read(m, "o", &path_text) < 0 || path_text == nullptr) return;
    if (sd_bus_message_read_strv(m, &interfaces) < 0 || interfaces == nullptr) return;
    const std::string path = path_text;
    for (char** i = interfaces; *i != nullptr; ++i) {
        const std::string name = *i;
        // erase() returns the number of entries removed, so a removal for an unknown adapter
        // produces no notice.
        if (name == kAdapter && adapters_.erase(path) != 0) {
            notices_.push_back([path](IBluetoothHostListener& l) { l.onRadioRemoval(path); });
        } else if (name == kDevice) {
            const auto found = devices_.find(path);
            if (found != devices_.end()) {
                const Device d = found->second;
                devices_.erase(found);
                if (d.connected) {
                    notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceDisconnected(d.adapter, d.address); });
                }
                if (d.paired && adapter_remains_locked(d.adapter)) {
                    notices_.push_back([d](IBluetoothHostListener& l) { l.onDeviceUnpaired(d.adapter, d.address); });
                }
            }
        }
    }
    for (char** i = interfaces; *i != nullptr; ++i) free(*i);
    free(interfaces);
}

bool BluezBluetoothHost::adapter_remains_locked(const std::string& adapter) {
    // BlueZ stopping, or an adapter unplugged, takes the devices away before
    // their adapter, in one go: the answer to a question asked now comes after
    // the adapter's own removal. Only a device removed from an adapter that
    // stays was unpaired.
    if (!connection_) return false;
    // This is a blocking property read made while the signal is handled. Any successful reply
    // means the adapter object still exists.
    const auto reply = connection_->call(kBluez, adapter, kProperties, "Get", [](sd_bus_message* q) {
        return sd_bus_message_append(q, "ss", kAdapter, "Address");
    });
    return reply.ok();
}

void BluezBluetoothHost::on_properties_changed(sd_bus_message* m) {
    const char* interface = nullptr;
    if (sd_bus_message_read_basic(m, 's', &interface) < 0 || interface == nullptr) return;
    // Only Device1 changes are tracked. Paths not yet in devices_ are ignored, because they arrive
    // through InterfacesAdded. The message now stands at the changed-properties dictionary that
    // update_device_locked reads.
    if (std::strcmp(interface, kDevice) != 0) return;
    const char* path = sd_bus_message_get_path(m);
    if (path == nullptr) return;
    const auto found = devices_.find(path);
    if (found == devices_.end()) return;
    update_device_locked(path, found->second, m, true);
}

void BluezBluetoothHost::on_name_owner_changed(sd_bus_message* m) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || name == nullptr) return;
    if (std::strcmp(name, kBluez) != 0) return;
    // A non-empty old owner means BlueZ lost its name, and a non-empty new owner means it has one
    // now. When one signal carries both, everything is dropped and then reloaded.
    if (before != nullptr && *before != '\0') drop_stack_locked("BlueZ left the system bus");
    if (after != nullptr && *after != '\0') load_locked();
}

// problem_ is set so that start() fails until a reload succeeds. Connected devices get disconnect
// notices and every radio gets a removal notice, but no unpaired notices are sent.
void BluezBluetoothHost::drop_stack_locked(const std::string& reason) {
    problem_ = reason;
    for (const auto& [path, device] : devices_) {
        if (!device.connected) continue;
        notices_.push_back([d = device](IBluetoothHostListener& l) { l.onDeviceDisconnected(d.adapter, d.address); });
    }
    for (const auto& adapter : adapters_) {
        notices_.push_back([path = adapter.first](IBluetoothHostListener& l) { l.onRadioRemoval(path); });
    }
    adapters_.clear();
    devices_.clear();
}

void BluezBluetoothHost::on_prepare_for_sleep(sd_bus_message* m) {
    int sleeping = 0;
    if (sd_bus_message_read_basic(m, 'b', &sleeping) < 0) return;
    // PrepareForSleep with false marks a resume, which is reported as a monitor event rather than
    // a listener notice.
    if (!sleeping && out_ != nullptr) out_->push_back({HidMonitorEventKind::PowerResume, {}, 0});
}

// ---- queries (any thread) ----

HostResult<bool> BluezBluetoothHost::start(std::weak_ptr<IBluetoothHostListener> listener, std::string& problem) {
    std::lock_guard lock(mutex_);
    // The listener is stored even when start() fails, so it still receives notices once BlueZ
    // appears.
    listener_ = std::move(listener);
    if (!problem_.empty()) {
        problem = problem_;
        return HostResult<bool>::failure(ENOENT);
    }
    return HostResult<bool>::success(true);
}

void BluezBluetoothHost::stop() {
    std::lock_guard lock(mutex_);
    listener_.reset();
}

std::vector<std::string> BluezBluetoothHost::radios() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, address] : adapters_) out.push_back(path);
    return out;
}

HostResult<BluetoothDeviceInfo> BluezBluetoothHost::deviceInfo(const std::string& radio, BluetoothAddress address) {
    std::lock_guard lock(mutex_);
    // An unknown radio gives ENODEV. An unknown device on a known radio succeeds with the default
    // info, and if several entries match, the last one wins.
    if (adapters_.count(radio) == 0) return HostResult<BluetoothDeviceInfo>::failure(ENODEV);
    BluetoothDeviceInfo info;
    for (const auto& [path, device] : devices_) {
        if (device.adapter != radio || device.address != address) continue;
        info.connected = device.connected;
        info.paired = device.paired;
        info.lowEnergy = device.lowEnergy;
        info.name = device.name;
    }
    return HostResult<BluetoothDeviceInfo>::success(info);
}

std::optional<BluetoothHidLink> BluezBluetoothHost::deviceForHidPath(const std::string& path) {
    const std::optional<std::string> text = uevent_ ? uevent_(path) : std::nullopt;
    if (!text) return std::nullopt;
    const auto ids = HidUevent::ids(*text);
    // Only nodes on the Bluetooth bus that have a parseable HID_UNIQ address give a link.
    if (!ids || ids->bus != kBusBluetooth) return std::nullopt;
    const auto uniq = HidUevent::value(*text, "HID_UNIQ");
    const auto address = uniq ? parseAddress(*uniq) : std::nullopt;
    if (!address) return std::nullopt;
    BluetoothHidLink link;
    link.address = *address;
    const auto phys = HidUevent::value(*text, "HID_PHYS");
    // The first 17 characters of HID_PHYS are read as the adapter's address; shorter text is
    // rejected by parseAddress.
    const auto adapter_address = phys ? parseAddress(phys->substr(0, 17)) : std::nullopt;
    std::lock_guard lock(mutex_);
    // A radio whose address matches is chosen. Failing that, the adapter recorded for the device
    // is used, and when neither is found the radio stays empty.
    for (const auto& [radio, text_address] : adapters_) {
        if (adapter_address && parseAddress(text_address) == adapter_address) link.radio = radio;
    }
    for (const auto& [p, device] : devices_) {
        if (device.address != *address) continue;
        link.lowEnergy = device.lowEnergy;
        if (link.radio.empty()) link.radio = device.adapter;
    }
    return link;
}

}  // namespace devio
