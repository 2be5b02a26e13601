/*
 * Filters an inner hardware bus so that a Bluetooth device stays listed while it is paired, even
 * when it has no hardware node, and keeps those pairings in paired.xml. Each device is tracked as
 * a PairingDevice under a key: the path of the paired Bluetooth device when a Bluetooth bus of the
 * inner bus has one, else the hardware path. Plug and unplug events from the inner and secondary
 * buses, radio arrivals and removals, and devices() all update tracked_ and loose_monitors_, raise
 * PlugUnplug to this bus's subscribers and rewrite the file. mutex_ guards only those two maps and
 * the file path. Loops run over copies, so devices are called and events raised without the lock
 * held.
 */
#include "devio/hardware/PairingBus.h"

#include <exception>

#include "devio/base/ConfigItem.h"
#include "devio/base/IBusOwner.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/IHardwareSecondaryBus.h"
#include "devio/hardware/PairedDevicesFile.h"
#include "devio/log/xLog.h"
#include "devio/platform/AtomicFile.h"

namespace devio {

namespace {

constexpr const char* kTag = "PairingBus";

// This is the inverse of the mapping in load_file, which reads "bletavro" back as a GATT device
// and any other interface as a host one.
const char* interface_name(const std::shared_ptr<PairingDevice>& device) {
    if (device->bus_type() == kBusTypeBluetooth) return "bluetooth";
    return device->is_bletavro() ? "bletavro" : "blehidtavro";
}

}  // namespace

// Built through make_shared because track and load_file hand weak_from_this to each PairingDevice,
// and that needs the object to be owned by a shared_ptr.
std::shared_ptr<PairingBus> PairingBus::create(std::weak_ptr<IBusOwner> owner,
                                               std::shared_ptr<IHardwareBus> inner) {
    return std::make_shared<PairingBus>(std::move(owner), std::move(inner));
}

PairingBus::PairingBus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHardwareBus> inner)
    : owner_(std::move(owner)), inner_(std::move(inner)) {
    constexpr const char* fn = "devio::PairingBus::PairingBus";
    xLogPrint(kTag, 2, fn, "PairingBus constructor");
    // The flags are read only here. If the owner is already gone, they keep their initial values
    // for the life of the bus.
    if (const auto owner = owner_.lock()) {
        bluetooth_active_ = owner->config_enabled(kConfigBluetoothActive);
        ble_active_ = owner->config_enabled(kConfigBleActive);
        ble_monitor_ = owner->config_enabled(kConfigBleMonitor);
        use_bletavro_ = owner->config_enabled(kConfigUseBleTavro);
    }
    xLogPrint(kTag, 2, fn, "PairingBus bluetooth_active = %d", bluetooth_active_ ? 1 : 0);
    xLogPrint(kTag, 2, fn, "PairingBus ble_active = %d", ble_active_ ? 1 : 0);
    xLogPrint(kTag, 2, fn, "PairingBus ble_monitor = %d", ble_monitor_ ? 1 : 0);
    xLogPrint(kTag, 2, fn, "PairingBus use_bletavro = %d", use_bletavro_ ? 1 : 0);
}

PairingBus::~PairingBus() {
    // Radio events arrive on the Bluetooth bus's thread.
    Subscriber<IBluetoothBus::RadioArrivalRemovalExternal>::unsubscribe_all();
}

void PairingBus::report_unreported(const char* context) {
    if (const auto owner = owner_.lock()) owner->report_unreported_error(context);
}

// Returns a copy so callers can iterate while other threads track or forget devices. Entries
// forgotten meanwhile stay alive through the copy.
PairingBus::Tracked PairingBus::tracked_copy() {
    std::lock_guard lock(mutex_);
    return tracked_;
}

std::string PairingBus::data_cache_path() {
    std::lock_guard lock(mutex_);
    return data_cache_path_;
}

void PairingBus::produce_plug(const std::shared_ptr<IHardwareDevice>& device) {
    Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onPlug(device); },
                                                "PairingBus::PlugUnplug::onPlug");
}

void PairingBus::produce_unplug(const std::shared_ptr<IHardwareDevice>& device) {
    Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); },
                                                "PairingBus::PlugUnplug::onUnplug");
}

// ---- subscriptions ----

bool PairingBus::subscribe_inner(bool with_radios) {
    // Failures accumulate. Each subscribe runs before "&& ok", so every secondary bus is still
    // tried after one fails, and the result is false if any of them failed.
    bool ok = Subscriber<IHardwareBus::PlugUnplug>::subscribe(inner_, kDeliveryRunLoop, "PairingBus::PlugUnplug");
    // This is the same condition devices() uses, so listing and events cover the same set of
    // buses.
    if (ble_monitor_ || use_bletavro_) {
        try {
            for (const auto& secondary : inner_->secondary_busses()) {
                ok = Subscriber<IHardwareBus::PlugUnplug>::subscribe(secondary, kDeliveryRunLoop,
                                                                     "PairingBus::PlugUnplug") && ok;
            }
        } catch (const std::exception&) {
            // An exception while listing the secondary buses is logged and swallowed, and ok keeps
            // the results gathered so far.
            xLogPrint(kTag, 2, "devio::PairingBus::on_subscribe", "PairingBus on_subscribe secondary_busses exception");
        }
    }
    // devices() passes false, so only a subscription to this bus itself reaches the radios.
    if (!with_radios) return ok;
    for (const auto& bt : inner_->bluetooth_busses()) {
        // Unlike the secondaries, radio subscription stops at the first failure, including an
        // earlier failure on the inner or secondary buses.
        if (!ok) break;
        ok = Subscriber<IBluetoothBus::RadioArrivalRemovalExternal>::subscribe(bt, kDeliveryImmediate,
                                                                               "PairingBus::RadioArrivalRemoval");
    }
    return ok;
}

// A subscription to this bus chains down to the inner bus, its secondaries and its radios, and
// reports whether all of them succeeded.
bool PairingBus::on_subscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    xLogPrint(kTag, 2, "devio::PairingBus::on_subscribe", "PairingBus::on_subscribe enter");
    const bool ok = subscribe_inner(true);
    xLogPrint(kTag, 2, "devio::PairingBus::on_subscribe", "PairingBus::on_subscribe exit, ret=%d", ok ? 1 : 0);
    return ok;
}

// ---- helpers ----

std::shared_ptr<IBluetoothDevice> PairingBus::find_bluetooth_device(const std::string& path) {
    // The first Bluetooth bus that has a device paired on this path wins; the result is nullptr
    // when none has.
    for (const auto& bt : inner_->bluetooth_busses()) {
        if (auto device = bt->device_paired_on_path(path)) return device;
    }
    return nullptr;
}

std::string PairingBus::key_for(const std::string& path, const std::shared_ptr<IBluetoothDevice>& bt) {
    return bt ? bt->path() : path;
}

std::shared_ptr<PairingDevice> PairingBus::tracked_for(const std::string& path, std::string* key) {
    // The key is resolved before the lock is taken, because resolving it calls into the Bluetooth
    // buses.
    const std::string k = key_for(path, find_bluetooth_device(path));
    if (key != nullptr) *key = k;
    std::lock_guard lock(mutex_);
    const auto found = tracked_.find(k);
    return found == tracked_.end() ? nullptr : found->second;
}

void PairingBus::announce_if_visible(const std::shared_ptr<PairingDevice>& device) {
    if (device->visible()) produce_plug(device);
}

void PairingBus::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    tracked_.erase(key);
}

// A device whose path is not tracked yet. False when it became a monitor.
bool PairingBus::track(const std::shared_ptr<IHardwareDevice>& device, bool from_plug) {
    const std::string path = device->path();
    const auto bt = find_bluetooth_device(path);
    // Monitors never get an entry of their own. They are attached to, or wait for, the data device
    // that has the same Bluetooth path.
    if (detect_and_attach_monitor(bt, device)) return false;
    const std::string key = key_for(path, bt);
    // The radio is unknown when tracking starts from a hardware node. The assignment below
    // replaces any entry already stored under the key.
    auto tracked = PairingDevice::create(weak_from_this(), device, key, device->pid(), device->name(),
                                         PairingDevice::kUnknownRadio, bt, device->bus_type());
    {
        std::lock_guard lock(mutex_);
        tracked_[key] = tracked;
    }
    if (from_plug) {
        constexpr const char* fn = "devio::PairingBus::onPlug";
        xLogPrint(kTag, 2, fn, "PairingBus::onPlug tracking %s", key.c_str());
        for (const auto& [each, d] : tracked_copy()) xLogPrint(kTag, 2, fn, "PairingBus::onPlug device list %s", each.c_str());
    }
    // A monitor that arrived before its data device is attached here.
    attach_loose_monitor(tracked);
    announce_if_visible(tracked);
    return true;
}

bool PairingBus::detect_and_attach_monitor(const std::shared_ptr<IBluetoothDevice>& bt,
                                           const std::shared_ptr<IHardwareDevice>& device) {
    constexpr const char* fn = "devio::PairingBus::detect_and_attach_monitor";
    const unsigned pid = device->pid();
    xLogPrint(kTag, 2, fn, "detect_and_attach_monitor enter, pid=%04x", pid);
    // A node of a BLE HID device is the monitor when it is the kind not used for data. With
    // use_bletavro_ false, the GATT node is the monitor and the host HID node carries data; with
    // use_bletavro_ true, the roles are reversed.
    const bool is_monitor = bt && bt->bt_type() == kBusTypeBleHid && use_bletavro_ != (device->bus_type() == kBusTypeGatt);
    if (!is_monitor) {
        xLogPrint(kTag, 2, fn, "detect_and_attach_monitor not monitor, pid=%04x, isble=%d hwdevbus=%d", pid,
                  bt && bt->bt_type() == kBusTypeBleHid ? 1 : 0, device->bus_type());
        xLogPrint(kTag, 2, fn, "detect_and_attach_monitor exit, returning false");
        return false;
    }
    const std::string bt_path = bt->path();
    xLogPrint(kTag, 2, fn, "detect_and_attach_monitor is monitor, pid=%04x, path=%s", pid, bt_path.c_str());
    // With monitors disabled, the node is still reported as a monitor, so track drops it: it is
    // neither tracked nor remembered.
    if (!ble_monitor_) {
        xLogPrint(kTag, 2, fn, "detect_and_attach_monitor monitor disabled");
    } else {
        bool attached = false;
        for (const auto& [key, tracked] : tracked_copy()) {
            const auto other = tracked->btdev();
            if (!other) {
                xLogPrint(kTag, 2, fn, "detect_and_attach_monitor didn't match %s vs not_bluetooth", bt_path.c_str());
            } else if (other->path() != bt_path) {
                xLogPrint(kTag, 2, fn, "detect_and_attach_monitor didn't match %s vs %s", bt_path.c_str(),
                          other->path().c_str());
            } else {
                // The monitor goes to the first tracked entry whose Bluetooth device has the same
                // path.
                tracked->add_monitor(device);
                xLogPrint(kTag, 2, fn, "attaching monitor pid %04x = %s", pid, bt_path.c_str());
                attached = true;
                break;
            }
        }
        if (!attached) {
            xLogPrint(kTag, 2, fn, "remembering monitor pid %04x = %s", pid, bt_path.c_str());
            std::lock_guard lock(mutex_);
            // When no entry matches, the node is kept by Bluetooth path for attach_loose_monitor.
            // A later monitor for the same path replaces it.
            loose_monitors_[bt_path] = device;
        }
    }
    xLogPrint(kTag, 2, fn, "detect_and_attach_monitor exit, returning true");
    return true;
}

void PairingBus::attach_loose_monitor(const std::shared_ptr<PairingDevice>& device) {
    constexpr const char* fn = "devio::PairingBus::attach_loose_monitor";
    const auto bt = device->btdev();
    const std::string bt_path = bt ? bt->path() : std::string("not ble");
    xLogPrint(kTag, 2, fn, "attach_loose_monitor enter, pid=%04x, path=%s", static_cast<unsigned>(device->pid()),
              bt_path.c_str());
    if (!ble_monitor_) {
        xLogPrint(kTag, 2, fn, "attach_loose_monitor exit, monitors disabled");
        return;
    }
    // Only a BLE HID device picks up a waiting monitor. It is removed from the map under the lock
    // and attached after the lock is released.
    if (bt && bt->bt_type() == kBusTypeBleHid) {
        std::shared_ptr<IHardwareDevice> monitor;
        {
            std::lock_guard lock(mutex_);
            const auto found = loose_monitors_.find(bt_path);
            if (found == loose_monitors_.end()) {
                xLogPrint(kTag, 2, fn, "attach_loose_monitor no matches");
                for (const auto& [path, loose] : loose_monitors_) {
                    xLogPrint(kTag, 2, fn, "attach_loose_monitor loose %04x = %s", static_cast<unsigned>(loose->pid()),
                              path.c_str());
                }
            } else {
                monitor = found->second;
                loose_monitors_.erase(found);
            }
        }
        if (monitor) {
            xLogPrint(kTag, 2, fn, "attaching loose monitor pid %04x", static_cast<unsigned>(monitor->pid()));
            device->add_monitor(monitor);
        }
    } else {
        xLogPrint(kTag, 2, fn, "attach_loose_monitor device not BLE");
    }
    xLogPrint(kTag, 2, fn, "attach_loose_monitor exit");
}

void PairingBus::detach_monitor(const std::shared_ptr<PairingDevice>& device) {
    const auto bt = device->btdev();
    if (!bt) return;
    // The taken monitor goes back to loose_monitors_ under its Bluetooth path, so it is attached
    // again if that device is tracked anew.
    if (auto monitor = device->take_monitor(nullptr)) {
        xLogPrint(kTag, 2, "devio::PairingBus::detach_monitor", "detached monitor pid %04x and remembered it",
                  static_cast<unsigned>(monitor->pid()));
        std::lock_guard lock(mutex_);
        loose_monitors_[bt->path()] = std::move(monitor);
    }
}

void PairingBus::destroy_monitor(const std::shared_ptr<IHardwareDevice>& device) {
    constexpr const char* fn = "devio::PairingBus::destroy_monitor";
    if (!ble_monitor_) return;
    if (!device) {
        xLogPrint(kTag, 2, fn, "PairingBus::destroy_monitor hwdev = nullptr");
        return;
    }
    // Matched by path: the inner bus announces a removal with a fresh object.
    const std::string path = device->path();
    {
        std::lock_guard lock(mutex_);
        for (auto it = loose_monitors_.begin(); it != loose_monitors_.end();) {
            if (it->second->path() == path) {
                xLogPrint(kTag, 2, fn, "forgetting monitor pid %04x", static_cast<unsigned>(it->second->pid()));
                it = loose_monitors_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each tracked entry is then asked to give up a monitor matching the departing device, so a
    // monitor leaves both the loose list and any entry holding it.
    for (const auto& [key, tracked] : tracked_copy()) {
        if (const auto monitor = tracked->take_monitor(device)) {
            xLogPrint(kTag, 2, fn, "PairingBus::destroy_monitor destroyed monitor pid %04x path %s",
                      static_cast<unsigned>(monitor->pid()), monitor->path().c_str());
            xLogPrint(kTag, 2, fn, "PairingBus::destroy_monitor   it was attached to pid %04x path %s",
                      static_cast<unsigned>(tracked->pid()), key.c_str());
        }
    }
}

// ---- the bus ----

std::vector<std::shared_ptr<IHardwareDevice>> PairingBus::devices() {
    constexpr const char* fn = "devio::PairingBus::devices";
    xLogPrint(kTag, 2, fn, "PairingBus::devices enter");
    // Listing needs the inner subscriptions in place; when they fail, nothing is listed.
    if (!subscribe_inner(false)) {
        xLogPrint(kTag, 2, fn, "PairingBus::devices exit (false, subscribe failed)");
        return {};
    }
    // Cleared so that a kept error comes from this listing. The error of an empty primary list is
    // kept first; failing that, the error of the first empty secondary list. It is restored at the
    // end because the steps in between may overwrite it.
    ThreadError::clear();
    std::vector<std::shared_ptr<IHardwareDevice>> listed = inner_->devices();
    ThreadError kept;
    bool keeping = false;
    if (listed.empty()) {
        kept = thread_error();
        keeping = true;
    }
    if (ble_monitor_ || use_bletavro_) {
        try {
            for (const auto& secondary : inner_->secondary_busses()) {
                auto more = secondary->devices();
                if (more.empty() && !keeping) {
                    kept = thread_error();
                    keeping = true;
                }
                listed.insert(listed.end(), more.begin(), more.end());
            }
        } catch (const std::exception&) {
            xLogPrint(kTag, 2, fn, "PairingBus devices secondary_busses exception");
        }
    }
    bool changed = false;
    // Only paths without an entry are tracked. track raises onPlug for each new visible device, so
    // listing can announce devices as well.
    for (const auto& device : listed) {
        std::string key;
        if (tracked_for(device->path(), &key)) continue;
        track(device, false);
        changed = true;
    }
    std::vector<std::shared_ptr<IHardwareDevice>> result;
    // The result holds every visible tracked entry, including paired devices loaded from
    // paired.xml that have no hardware node.
    for (const auto& [key, tracked] : tracked_copy()) {
        if (tracked->visible()) result.push_back(tracked);
    }
    if (changed) write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::devices exit (success, returning %d devices)", static_cast<int>(result.size()));
    if (keeping) {
        set_thread_error(kept.err, kept.sys, kept.str);
    } else {
        ThreadError::clear();
    }
    return result;
}

void PairingBus::onPlug(std::shared_ptr<IHardwareDevice> device) {
    constexpr const char* fn = "devio::PairingBus::onPlug";
    xLogPrint(kTag, 2, fn, "PairingBus::onPlug enter (pid = 0x%x)", static_cast<unsigned>(device->pid()));
    // A device that cannot be opened is neither tracked nor announced, and the file is not
    // rewritten.
    if (!device->open()) {
        xLogPrint(kTag, 2, fn, "PairingBus::onPlug exit, ignoring device it could not open");
        return;
    }
    const auto tracked = tracked_for(device->path(), nullptr);
    if (!tracked) {
        // track also sorts out monitors, so a monitor node arriving here is attached or remembered
        // instead of being listed.
        track(device, true);
    } else if (tracked->btdev()) {
        // The Bluetooth device came back with a node.
        tracked->data_connect(device);
    }
    // The file is rewritten on every plug that got this far, even when nothing changed, such as a
    // plug for a tracked entry with no Bluetooth device.
    write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::onPlug exit");
}

void PairingBus::onUnplug(std::shared_ptr<IHardwareDevice> device) {
    constexpr const char* fn = "devio::PairingBus::onUnplug";
    const unsigned pid = device->pid();
    const std::string path = device->path();
    xLogPrint(kTag, 2, fn, "PairingBus::onUnplug enter, pid = 0x%x, path=%s", pid, path.c_str());
    std::string key;
    // The unplugged object is a fresh one, so the entry is found by path through the same key
    // rules used when it was tracked.
    const auto tracked = tracked_for(path, &key);
    if (!tracked) {
        xLogPrint(kTag, 2, fn, "PairingBus::onUnplug device not found: %s", path.c_str());
        for (const auto& [each, d] : tracked_copy()) xLogPrint(kTag, 2, fn, "PairingBus::onUnplug device list %s", each.c_str());
    } else if (!tracked->btdev()) {
        xLogPrint(kTag, 2, fn, "PairingBus::onUnplug producing unPlug event");
        // An entry with no Bluetooth device is announced gone and dropped.
        produce_unplug(tracked);
        forget(key);
    } else if (tracked->visible()) {
        xLogPrint(kTag, 2, fn, "PairingBus::onUnplug still paired, so disconnecting instead");
        // A visible Bluetooth entry stays listed. Only its data node is disconnected, and no
        // unplug is raised.
        tracked->data_disconnect();
    } else {
        // With no radio left, the pairing is gone: the entry is dropped and its monitor kept
        // loose. Otherwise the entry is hidden but stays tracked, so its node can return.
        if (tracked->radio().empty()) {
            xLogPrint(kTag, 2, fn, "device is unpaired");
            detach_monitor(tracked);
            forget(key);
        } else {
            xLogPrint(kTag, 2, fn, "device is hidden");
            tracked->data_disconnect();
        }
        xLogPrint(kTag, 2, fn, "PairingBus::onUnplug producing unPlug event");
        produce_unplug(tracked);
    }
    // This runs for every departure, after detach_monitor. A leaving monitor node is therefore
    // removed even if detach_monitor had just put it on the loose list.
    destroy_monitor(device);
    write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::onUnplug exit (pid = 0x%x)", pid);
}

void PairingBus::onPowerChange(bool standBy) {
    xLogPrint(kTag, 2, "devio::PairingBus::onPowerChange", "PairingBus::onPowerChange(standBy=%d)", standBy ? 1 : 0);
    // Forwarded unchanged; tracking is not touched.
    Producer<IHardwareBus::PlugUnplug>::produce([standBy](IHardwareBus::PlugUnplug* s) { s->onPowerChange(standBy); },
                                                "PairingBus::PlugUnplug::onPowerChange");
}

void PairingBus::refresh() {
    constexpr const char* fn = "devio::PairingBus::refresh";
    xLogPrint(kTag, 2, fn, "PairingBus::refresh enter");
    std::vector<std::pair<std::string, std::shared_ptr<PairingDevice>>> gone;
    for (const auto& [key, tracked] : tracked_copy()) {
        // An entry whose Bluetooth device is no longer paired on any bus is announced gone.
        // Removal happens in a second loop, after all the unplugs are raised.
        if (tracked->btdev() && !find_bluetooth_device(key)) {
            xLogPrint(kTag, 2, fn, "PairingBus::refresh - device was unpaired: %s", key.c_str());
            produce_unplug(tracked);
            gone.emplace_back(key, tracked);
        }
    }
    for (const auto& [key, tracked] : gone) {
        detach_monitor(tracked);
        forget(key);
    }
    if (!gone.empty()) write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::refresh exit");
}

void PairingBus::onRadioArrival(std::string radio) {
    constexpr const char* fn = "devio::PairingBus::onRadioArrival";
    xLogPrint(kTag, 2, fn, "PairingBus::onRadioArrival radio %s", radio.c_str());
    std::vector<std::pair<std::string, std::shared_ptr<PairingDevice>>> lost;
    for (const auto& [key, tracked] : tracked_copy()) {
        if (!tracked->btdev()) {
            xLogPrint(kTag, 2, fn, "onRadioArrival device has no btdev: %s", tracked->name().c_str());
        } else if (tracked->verify_pairing()) {
            xLogPrint(kTag, 2, fn, "PairingBus::onRadioArrival device lost pairing, so removing it");
            lost.emplace_back(key, tracked);
        } else if (tracked->radio() == radio) {
            produce_plug(tracked);
        }
    }
    for (const auto& [key, tracked] : lost) {
        detach_monitor(tracked);
        forget(key);
    }
    write_data();
}

void PairingBus::onRadioRemoval(std::string radio) {
    constexpr const char* fn = "devio::PairingBus::onRadioRemoval";
    xLogPrint(kTag, 2, fn, "PairingBus::onRadioRemoval radio %s", radio.c_str());
    for (const auto& [key, tracked] : tracked_copy()) {
        if (!tracked->btdev()) {
            xLogPrint(kTag, 2, fn, "onRadioRemoval device has no btdev: %s", tracked->name().c_str());
            continue;
        }
        xLogPrint(kTag, 2, fn, "onRadioRemoval removing pairings from device: %s", tracked->name().c_str());
        // Only hidden entries on the removed radio are announced gone. Every entry stays tracked,
        // and the file is not rewritten.
        if (tracked->radio() == radio && !tracked->visible()) produce_unplug(tracked);
    }
}

void PairingBus::process_unpair(const std::shared_ptr<PairingDevice>& device) {
    constexpr const char* fn = "devio::PairingBus::process_unpair";
    xLogPrint(kTag, 2, fn, "PairingBus::process_unpair enter");
    if (!device->btdev()) {
        xLogPrint(kTag, 0, fn, "PairingBus::process_unpair exit, device is not a bt device");
        return;
    }
    // While the device is still visible, nothing is raised. Once hidden, it is announced gone, and
    // it is forgotten only when no radio is left.
    if (!device->visible()) {
        xLogPrint(kTag, 2, fn, "PairingBus::process_unpair no longer visible");
        produce_unplug(device);
        if (device->radio().empty()) {
            xLogPrint(kTag, 2, fn, "PairingBus::process_unpair lost all pairings");
            detach_monitor(device);
            forget(device->path());
        } else {
            xLogPrint(kTag, 2, fn, "PairingBus::process_unpair is being hidden");
        }
    }
    write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::process_unpair exit");
}

// ---- paired.xml ----

void PairingBus::write_data() {
    constexpr const char* fn = "devio::PairingBus::write_data";
    const std::string file = data_cache_path();
    // An empty path means no persistence, so the method writes nothing.
    if (file.empty()) {
        xLogPrint(kTag, 2, fn, "data cache path is empty");
        return;
    }
    xLogPrint(kTag, 2, fn, "writing data cache to file %s", file.c_str());
    std::vector<PairedDevicesFile::Entry> entries;
    for (const auto& [key, tracked] : tracked_copy()) {
        const std::string radio = tracked->radio();
        // Only Bluetooth entries with a known radio are saved. Plain devices, and entries whose
        // radio is not yet known, are left out.
        if (!tracked->btdev() || radio.empty()) continue;
        PairedDevicesFile::Entry entry{key, tracked->pid(), tracked->name(), radio, interface_name(tracked)};
        xLogPrint(kTag, 2, fn, "xml write zpath=%s", entry.path.c_str());
        xLogPrint(kTag, 2, fn, "xml write  zpid=%s", PairedDevicesFile::pid_text(entry.pid).c_str());
        xLogPrint(kTag, 2, fn, "xml write   zname=%s", entry.name.c_str());
        xLogPrint(kTag, 2, fn, "xml write    zradio=%s", entry.radio.c_str());
        xLogPrint(kTag, 2, fn, "xml write     zinterface=%s", entry.interface.c_str());
        entries.push_back(std::move(entry));
    }
    std::string problem;
    // A failed write leaves the previous file in place, and the problem is not logged.
    if (!platform::AtomicFile(file).write(PairedDevicesFile::render(entries), problem)) return;
    xLogPrint(kTag, 2, fn, "wrote paired cache to file %s", file.c_str());
}

void PairingBus::persistent_data_directory(std::string dir) {
    constexpr const char* fn = "devio::PairingBus::persistent_data_directory";
    xLogPrint(kTag, 2, fn, "PairingBus::persistent_data_directory enter dir=%s", dir.c_str());
    if (dir.empty()) {
        xLogPrint(kTag, 2, fn, "data cache dir is empty");
        std::lock_guard lock(mutex_);
        data_cache_path_.clear();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The file name is appended without a separator, so dir must end with one: "/data/" gives
        // "/data/paired.xml".
        data_cache_path_ = dir + PairedDevicesFile::kFileName;
    }
    // Loading before writing means the rewrite keeps the saved entries that are still paired and
    // drops the damaged, skipped or unpaired ones.
    load_file();
    write_data();
    xLogPrint(kTag, 2, fn, "PairingBus::persistent_data_directory exit");
}

void PairingBus::load_file() {
    constexpr const char* fn = "devio::PairingBus::persistent_data_directory";
    const std::string file = data_cache_path();
    // The read is capped at the file-size limit. A file that is absent or in any other non-present
    // state adds nothing.
    const auto contents = platform::AtomicFile(file).read(PairedDevicesFile::kMaxFileSize);
    if (contents.state != platform::AtomicFile::Contents::State::Present) return;
    std::string problem;
    const auto entries = PairedDevicesFile::parse(contents.bytes, problem);
    if (!entries) {
        // Nothing of it is used; the next write replaces it.
        xLogPrint(kTag, 1, fn, "ignoring damaged paired device file %s: %s", file.c_str(), problem.c_str());
        return;
    }
    for (const auto& entry : *entries) {
        xLogPrint(kTag, 2, fn, "xml read zpath=%s", entry.path.c_str());
        xLogPrint(kTag, 2, fn, "xml read  zpid=%s", PairedDevicesFile::pid_text(entry.pid).c_str());
        xLogPrint(kTag, 2, fn, "xml read   zname=%s", entry.name.c_str());
        xLogPrint(kTag, 2, fn, "xml read    zradio=%s", entry.radio.c_str());
        xLogPrint(kTag, 2, fn, "xml read     zinterface=%s", entry.interface.c_str());
        std::shared_ptr<PairingDevice> present;
        {
            std::lock_guard lock(mutex_);
            const auto found = tracked_.find(entry.path);
            if (found != tracked_.end()) present = found->second;
        }
        // An entry that is already tracked keeps its state and takes only the saved name.
        if (present) {
            xLogPrint(kTag, 2, fn, "Already a device present that matches %s", entry.path.c_str());
            present->adopt_name(entry.name);
            continue;
        }
        const auto bt = find_bluetooth_device(entry.path);
        // An entry needs a paired Bluetooth device. A BLE HID entry saved under the other
        // use_bletavro_ setting is skipped.
        if (!bt || (bt->bt_type() == kBusTypeBleHid && (entry.interface == "bletavro") != use_bletavro_)) continue;
        // Created with no hardware device and with the radio taken from the file, so it can be
        // listed before any node appears.
        auto device = PairingDevice::create(weak_from_this(), nullptr, entry.path, entry.pid, entry.name, entry.radio, bt,
                                            entry.interface == "bletavro" ? kBusTypeGatt : kBusTypeHost);
        // True means the pairing was lost, so the entry is not tracked.
        if (device->verify_pairing()) {
            xLogPrint(kTag, 2, fn, "PairingBus::persistent_data_directory device is unpaired: %s", entry.path.c_str());
            continue;
        }
        xLogPrint(kTag, 2, fn, "PairingBus::persistent_data_directory device is paired: %s", entry.path.c_str());
        xLogPrint(kTag, 2, fn, "PairingBus::persistent_data_directory device is paired to: %s", entry.radio.c_str());
        {
            std::lock_guard lock(mutex_);
            tracked_[entry.path] = device;
        }
        // The device is tracked before it is announced, so a subscriber that calls devices() on
        // the plug event finds it.
        announce_if_visible(device);
    }
}

}  // namespace devio
