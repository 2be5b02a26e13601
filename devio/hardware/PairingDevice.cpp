/*
 * Wraps one device's HID channel (hwdev_) and an optional monitor channel, and follows the
 * Bluetooth link of its IBluetoothDevice so that callers see one device that stays tracked while
 * its channel comes and goes. Link state is kept twice: bt_connected_ changes on run-loop
 * BtConnect events and when connected() polls the device, while realtime_bt_connected_ changes at
 * once on fast-connect events; a device without a btdev_ starts with both true. The bus hands
 * channels in and out through data_connect/data_disconnect and add_monitor/take_monitor, and the
 * device calls back into the bus through announce_if_visible, process_unpair and
 * report_unreported. Reads and writes of the channels are produced again to this filter's own
 * subscribers, and Connect events are produced on link or channel transitions. Instances must come
 * from create, and mutex_ guards hwdev_, monitor_, radio_ and name_.
 */
#include "devio/hardware/PairingDevice.h"

#include "devio/base/ThreadError.h"
#include "devio/hardware/PairingBus.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {
constexpr const char* kTag = "PairingDevice";
}  // namespace

std::shared_ptr<PairingDevice> PairingDevice::create(std::weak_ptr<PairingBus> bus,
                                                     std::shared_ptr<IHardwareDevice> hwdev, std::string path,
                                                     std::uint16_t pid, std::string name, std::string radio,
                                                     std::shared_ptr<IBluetoothDevice> btdev, int bus_type) {
    // Subscribing only after make_shared means no Bluetooth event can reach a half-built object,
    // and weak_from_this, which produce_connect, update_pairing and onBtUnpair rely on, already
    // resolves; inside the constructor it would still be empty.
    auto device = std::make_shared<PairingDevice>(std::move(bus), std::move(hwdev), std::move(path), pid,
                                                  std::move(name), std::move(radio), std::move(btdev), bus_type);
    device->subscribe_bluetooth();
    return device;
}

// The initializers read btdev_ after it is moved in, so btdev_ must stay declared before
// bus_type_, is_bletavro_ and the two connection flags. Example: a btdev of type kBusTypeBleHid
// with bus_type kBusTypeGatt gives bus_type_ kBusTypeBleHid and is_bletavro_ true, so
// device_number() returns 2.
PairingDevice::PairingDevice(std::weak_ptr<PairingBus> bus, std::shared_ptr<IHardwareDevice> hwdev, std::string path,
                             std::uint16_t pid, std::string name, std::string radio,
                             std::shared_ptr<IBluetoothDevice> btdev, int bus_type)
    : bus_(std::move(bus)),
      btdev_(std::move(btdev)),
      path_(std::move(path)),
      pid_(pid),
      bus_type_(btdev_ ? btdev_->bt_type() : bus_type),
      is_bletavro_(btdev_ && btdev_->bt_type() == kBusTypeBleHid && bus_type == kBusTypeGatt),
      hwdev_(std::move(hwdev)),
      name_(std::move(name)),
      radio_(std::move(radio)),
      bt_connected_(btdev_ == nullptr),
      realtime_bt_connected_(btdev_ == nullptr) {
    constexpr const char* fn = "devio::PairingDevice::PairingDevice";
    xLogPrint(kTag, 2, fn, "PairingDevice constructor (pid = 0x%x)", static_cast<unsigned>(pid_));
    if (!btdev_) {
        xLogPrint(kTag, 2, fn, "PairingDevice constructor, non bluetooth bus type %d", bus_type_);
        xLogPrint(kTag, 2, fn, "device is not bluetooth so treating device the same as if bt_connected were true");
    } else if (bus_type_ == kBusTypeBluetooth) {
        xLogPrint(kTag, 2, fn, "PairingDevice constructor, is bluetooth classic");
    } else {
        xLogPrint(kTag, 2, fn, "PairingDevice constructor, is bluetooth low energy (%s)",
                  is_bletavro_ ? "bletavro" : "blehidtavro");
    }
}

// A failed subscription is only reported to the bus; construction goes on. BtFastConnect is
// delivered immediately on the Bluetooth bus's thread, while BtConnect and BtUnpair wait for the
// run loop.
void PairingDevice::subscribe_bluetooth() {
    if (!btdev_) return;
    const auto report = [this](const char* context) {
        if (const auto bus = bus_.lock()) bus->report_unreported(context);
    };
    if (!Subscriber<IBluetoothDevice::BtFastConnect>::subscribe(btdev_, kDeliveryImmediate, "BtFastConnect")) {
        report("Could not subscribe to BtFastConnect");
    }
    if (!Subscriber<IBluetoothDevice::BtConnect>::subscribe(btdev_, kDeliveryRunLoop, "BtConnect")) {
        report("Could not subscribe to BtConnect");
    }
    if (!Subscriber<IBluetoothDevice::BtUnpair>::subscribe(btdev_, kDeliveryRunLoop, "BtUnpair")) {
        report("Could not subscribe to BtUnpair");
    }
    std::string radio_now = radio();
    // A device created with kUnknownRadio but already linked learns its radio here from the
    // connected radio of its channel's path; an unlinked one waits for onBtConnect or
    // onBtPairingResolve.
    if (radio_now == kUnknownRadio && btdev_->connected()) {
        radio_now = btdev_->connected_radio(hwdev() ? hwdev()->path() : std::string(), bus_type_);
        std::lock_guard lock(mutex_);
        radio_ = radio_now;
    }
    xLogPrint(kTag, 2, "devio::PairingDevice::PairingDevice", "device is bluetooth, _bt_connected = %d, radio=%s",
              bt_connected_ ? 1 : 0, radio_now.c_str());
}

PairingDevice::~PairingDevice() {
    // Immediate handlers (reports, fast connect) may run on other threads.
    Subscriber<IHardwareDevice::Read>::unsubscribe_all();
    Subscriber<IHardwareDevice::Write>::unsubscribe_all();
    Subscriber<IBluetoothDevice::BtFastConnect>::unsubscribe_all();
    constexpr const char* fn = "devio::PairingDevice::~PairingDevice";
    xLogPrint(kTag, 2, fn, "PairingDevice::~PairingDevice (pid = 0x%x)", static_cast<unsigned>(pid_));
    // Only logged: the monitor is not closed or handed back here.
    if (monitor_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::~PairingDevice there is still an attached monitor, pid = 0x%x",
                  static_cast<unsigned>(monitor_->pid()));
    }
}

// Returns a copy taken under the lock, so the caller keeps a usable reference even if
// data_disconnect runs meanwhile on another thread.
std::shared_ptr<IHardwareDevice> PairingDevice::hwdev() {
    std::lock_guard lock(mutex_);
    return hwdev_;
}

std::shared_ptr<IHardwareDevice> PairingDevice::monitor() {
    std::lock_guard lock(mutex_);
    return monitor_;
}

bool PairingDevice::has_hwdev() { return hwdev() != nullptr; }

// Empty when no channel is attached.
std::string PairingDevice::exchange_lock_scope() {
    const auto device = hwdev();
    return device ? device->exchange_lock_scope() : std::string();
}

std::string PairingDevice::radio() {
    std::lock_guard lock(mutex_);
    return radio_;
}

std::shared_ptr<IHardwareBus> PairingDevice::bus() { return bus_.lock(); }

// The lambda captures the shared pointer, so each subscriber receives this device and it stays
// alive for the whole delivery.
void PairingDevice::produce_connect(bool connected) {
    // Bluetooth events reach us on other threads, possibly while the last owner lets go.
    const auto self = weak_from_this().lock();
    if (!self) return;
    if (connected) {
        Producer<IHardwareDevice::Connect>::produce([self](IHardwareDevice::Connect* s) { s->onConnect(self); },
                                                    "PairingBus::Connect::onConnect");
    } else {
        Producer<IHardwareDevice::Connect>::produce([self](IHardwareDevice::Connect* s) { s->onDisconnect(self); },
                                                    "PairingBus::Connect::onDisconnect");
    }
}

// ---- state ----

bool PairingDevice::visible() {
    constexpr const char* fn = "devio::PairingDevice::visible";
    const std::string r = radio();
    xLogPrint(kTag, 2, fn, "PairingDevice::visible enter, checking radio %s", r.c_str());
    // A corded device is always visible; a Bluetooth device with an empty radio is unpaired and
    // never visible; otherwise the Bluetooth device says whether that radio is present.
    if (!btdev_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::visible not a bt device");
        return true;
    }
    if (r.empty()) {
        xLogPrint(kTag, 2, fn, "PairingDevice::visible returning false, not paired");
        return false;
    }
    const bool present = btdev_->radio_present(r);
    xLogPrint(kTag, 2, fn, "PairingDevice::visible returning %d", present ? 1 : 0);
    return present;
}

bool PairingDevice::verify_pairing() {
    // Result is true only when the device ends with an empty radio; with no radio the check is
    // skipped, and a failed check reports to the bus and returns false.
    if (!btdev_) return false;
    std::string r = radio();
    if (!r.empty()) {
        if (!btdev_->verify_pairing(r)) {
            if (const auto bus = bus_.lock()) bus->report_unreported("PairingDevice verify_pairing failed");
            return false;
        }
        if (r.empty()) {
            std::lock_guard lock(mutex_);
            radio_.clear();
        }
    }
    return radio().empty();
}

bool PairingDevice::connected() {
    constexpr const char* fn = "devio::PairingDevice::connected";
    xLogPrint(kTag, 2, fn, "PairingDevice::connected enter");
    if (!btdev_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::connected returning true (corded device always connected)");
        return true;
    }
    xLogPrint(kTag, 2, fn, "PairingDevice::connected realtime state was %d", realtime_bt_connected_ ? 1 : 0);
    // Polls the link and reconciles the cached state, so a missed run-loop event is made up here.
    const bool now = btdev_->connected();
    realtime_bt_connected_ = now;
    xLogPrint(kTag, 2, fn, "PairingDevice::connected realtime state now %d", now ? 1 : 0);
    // The handlers run before bt_connected_ is assigned because onBtConnect and onBtDisconnect act
    // only when the cached flag differs; assigning first would skip the open and the Connect
    // event.
    if (now != bt_connected_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::connected handling state change");
        if (now) {
            const auto h = hwdev();
            onBtConnect(btdev_->connected_radio(h ? h->path() : std::string(), bus_type_));
        } else {
            onBtDisconnect();
        }
        bt_connected_ = now;
        xLogPrint(kTag, 2, fn, "PairingDevice::connected setting _bt_connected to %d", now ? 1 : 0);
        xLogPrint(kTag, 2, fn, "PairingDevice::connected done handling state change");
    }
    const bool has = has_hwdev();
    // Both a channel and a link are needed: a paired device whose link is up but whose HID node
    // has not arrived yet returns false.
    const bool result = has && bt_connected_;
    xLogPrint(kTag, 2, fn, "PairingDevice::connected returning (_hwdev=%d && radio=%d) = %d", has ? 1 : 0,
              bt_connected_ ? 1 : 0, result ? 1 : 0);
    return result;
}

bool PairingDevice::open() {
    constexpr const char* fn = "devio::PairingDevice::open";
    const auto h = hwdev();
    // Without a channel or a link this returns true without opening anything; the open is
    // completed later by onBtConnect when reading and by add_monitor when opened_ is set.
    if (h && bt_connected_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::open _bt_connected is true, so opening _hwdev");
        const bool ok = h->open();
        // opened_ is set only on a successful channel open; the monitor's own open result is
        // ignored.
        if (ok) {
            if (const auto m = monitor()) m->open();
            opened_ = true;
        }
        xLogPrint(kTag, 2, fn, "PairingDevice::open exit (%d)", ok ? 1 : 0);
        return ok;
    }
    xLogPrint(kTag, 2, fn, "PairingDevice::open exit (true)");
    return true;
}

void PairingDevice::close() {
    // Cleared first so a monitor added after this call is not opened by add_monitor.
    opened_ = false;
    if (const auto h = hwdev()) h->close();
    if (const auto m = monitor()) m->close();
}

bool PairingDevice::write(std::vector<Byte> report, bool blocking) {
    constexpr const char* fn = "devio::PairingDevice::write";
    // The realtime flag is checked first because fast-disconnect events arrive at once, before the
    // run loop updates bt_connected_; both failures set NotConnected as the thread error.
    if (btdev_ && !realtime_bt_connected_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::write not _realtime_bt_connected so returning NotConnected");
        set_thread_error(NotConnected);
        return false;
    }
    const auto h = hwdev();
    if (h && bt_connected_) {
        const bool ok = h->write(std::move(report), blocking);
        if (ok) {
            xLogPrint(kTag, 2, fn, "PairingDevice::write exit (true, wrote to device)");
        } else {
            xLogPrint(kTag, 2, fn, "PairingDevice::write exit (false, failed to write to device), err=%d",
                      static_cast<int>(thread_error().err));
        }
        return ok;
    }
    set_thread_error(NotConnected);
    xLogPrint(kTag, 2, fn, "PairingDevice::write exit (false, NotConnected)");
    return false;
}

std::string PairingDevice::name() {
    // The Bluetooth name, once non-empty, replaces any name given at creation and is fetched only
    // once.
    bool adopt = false;
    {
        std::lock_guard lock(mutex_);
        adopt = !name_from_bluetooth_ && btdev_;
    }
    // btdev_->name() is called outside the lock, so the flag is checked again afterwards in case
    // another thread adopted a name meanwhile; an empty Bluetooth name leaves name_ alone and is
    // asked for again on the next call.
    if (adopt) {
        const std::string bt_name = btdev_->name();
        std::lock_guard lock(mutex_);
        if (!bt_name.empty() && !name_from_bluetooth_) {
            name_ = bt_name;
            name_from_bluetooth_ = true;
        }
    }
    std::lock_guard lock(mutex_);
    return name_;
}

void PairingDevice::adopt_name(const std::string& name) {
    // Only fills an empty name; calling name() first lets a Bluetooth name win, and the second
    // check under the lock covers a name set in between.
    if (name.empty() || !this->name().empty()) return;
    std::lock_guard lock(mutex_);
    if (name_.empty()) name_ = name;
}

int PairingDevice::device_number() {
    // 0 for any type other than kBusTypeBleHid, 2 for a bletavro device, 1 for the other BLE HID
    // device.
    if (bus_type_ != kBusTypeBleHid) return 0;
    return is_bletavro_ ? 2 : 1;
}

int PairingDevice::collection_bit() {
    const auto h = hwdev();
    // Without a channel these four getters fall back to the IHardwareDevice defaults.
    return h ? h->collection_bit() : IHardwareDevice::collection_bit();
}

int PairingDevice::collection_mask() {
    const auto h = hwdev();
    return h ? h->collection_mask() : IHardwareDevice::collection_mask();
}

int PairingDevice::report_length() {
    const auto h = hwdev();
    return h ? h->report_length() : IHardwareDevice::report_length();
}

int PairingDevice::timeout_hint_ms() {
    const auto h = hwdev();
    return h ? h->timeout_hint_ms() : IHardwareDevice::timeout_hint_ms();
}

// The channel's reports reach this filter's subscribers through onRead and
// onTakenRead, on the channel's read thread.
bool PairingDevice::read_while_waiting(std::chrono::steady_clock::time_point deadline, const TakeReply& take,
                                       const std::function<bool()>& done) {
    const auto h = hwdev();
    // Returns false at once, without waiting, when the channel or the cached link is missing.
    return h && bt_connected_ && h->read_while_waiting(deadline, take, done);
}

bool PairingDevice::on_read_thread() {
    const auto h = hwdev();
    return h && h->on_read_thread();
}

bool PairingDevice::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::PairingDevice::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "PairingDevice::verify_connection_following_timeout() enter");
    const auto h = hwdev();
    // Checks run from cheapest to the lower layers: no channel or no realtime link fails without
    // asking either device.
    if (!h) {
        xLogPrint(kTag, 1, fn, "PairingDevice::verify_connection_following_timeout() exit, false, _hwdev is null");
        return false;
    }
    if (!realtime_bt_connected_) {
        xLogPrint(kTag, 1, fn,
                  "PairingDevice::verify_connection_following_timeout() exit, false, _realtime_bt_connected is false");
        return false;
    }
    // For a Bluetooth device a failed channel check drops the channel, so connected() stays false
    // until the bus calls data_connect again; a corded device keeps its channel.
    if (!h->verify_connection_following_timeout()) {
        if (btdev_) data_disconnect();
        xLogPrint(kTag, 1, fn,
                  "PairingDevice::_hwdev->verify_connection_following_timeout(hwdev) exit, false, result from lower layer");
        return false;
    }
    bool result = true;
    // The channel passed but the Bluetooth device did not, so the channel is dropped as well.
    if (btdev_ && !btdev_->verify_connection_following_timeout()) {
        xLogPrint(kTag, 1, fn, "PairingDevice::_btdev->verify_connection_following_timeout() result from btdev is false");
        result = false;
        data_disconnect();
    }
    xLogPrint(kTag, 2, fn, "PairingDevice::verify_connection_following_timeout() exit, returning %d", result ? 1 : 0);
    return result;
}

// ---- channels ----

void PairingDevice::data_connect(std::shared_ptr<IHardwareDevice> device) {
    constexpr const char* fn = "devio::PairingDevice::data_connect";
    xLogPrint(kTag, 2, fn, "PairingDevice::data_connect enter, hid=%d->1 and bt=%d", has_hwdev() ? 1 : 0,
              bt_connected_ ? 1 : 0);
    {
        std::lock_guard lock(mutex_);
        // The first channel wins: a second data_connect, or a null one, leaves the current channel
        // in place.
        if (hwdev_ || !device) return;
        hwdev_ = device;
    }
    // Readers and write loggers that subscribed while no channel existed are carried over to the
    // new one.
    if (reading_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::data_connect reading, so subscribing to connected device");
        Subscriber<IHardwareDevice::Read>::subscribe(device, kDeliveryImmediate, "IHardwareDevice::Read");
    }
    // The Connect event waits for the link; if bt_connected_ is false, onBtConnect produces it
    // later.
    if (bt_connected_) produce_connect(true);
    if (logging_writes_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::data_connect logging writes, so subscribing to connected device");
        Subscriber<IHardwareDevice::Write>::subscribe(device, kDeliveryImmediate, "IHardwareDevice::Write");
    }
}

void PairingDevice::data_disconnect() {
    xLogPrint(kTag, 2, "devio::PairingDevice::data_disconnect", "PairingDevice::data_disconnect enter, hid=%d->0 and bt=%d",
              has_hwdev() ? 1 : 0, bt_connected_ ? 1 : 0);
    std::shared_ptr<IHardwareDevice> gone;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock so concurrent callers see the channel gone at once, and the
        // unsubscribing and event run without holding mutex_.
        gone = std::move(hwdev_);
        hwdev_.reset();
    }
    if (!gone) return;
    Subscriber<IHardwareDevice::Read>::unsubscribe(gone);
    Subscriber<IHardwareDevice::Write>::unsubscribe(gone);
    // A disconnect event is produced only if the link is up, matching the condition data_connect
    // used for the connect event.
    if (bt_connected_) produce_connect(false);
}

void PairingDevice::update_pairing(const std::string& radio) {
    constexpr const char* fn = "devio::PairingDevice::update_pairing";
    // An empty radio is refused; clearing a pairing goes through onBtUnpair instead.
    if (radio.empty()) {
        xLogPrint(kTag, 1, fn, "PairingDevice::update_pairing asked to update to null radio");
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        xLogPrint(kTag, 2, fn, "PairingDevice::update_pairing was %s now %s", radio_.c_str(), radio.c_str());
        changed = radio_ != radio;
        if (changed) radio_ = radio;
    }
    // The lock is released before calling the bus, which may call back into this device's
    // accessors that take mutex_ again.
    if (!changed) return;
    const auto self = weak_from_this().lock();
    if (!self) return;
    if (const auto bus = bus_.lock()) bus->announce_if_visible(self);
}

void PairingDevice::add_monitor(std::shared_ptr<IHardwareDevice> device) {
    constexpr const char* fn = "devio::PairingDevice::add_monitor";
    if (!device) {
        xLogPrint(kTag, 2, fn, "PairingDevice::add_monitor enter, null _hwdev");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        monitor_ = device;
    }
    if (opened_) device->open();
    if (reading_) {
        if (Subscriber<IHardwareDevice::Read>::subscribe(device, kDeliveryImmediate, "IHardwareDevice::Read")) {
            xLogPrint(kTag, 2, fn, "PairingDevice::add_monitor successfully subscribed to read monitor");
        } else {
            xLogPrint(kTag, 2, fn, "PairingDevice::add_monitor could not subscribe to read monitor)");
        }
    }
}

// A null argument takes whatever monitor is attached; a monitor with another path stays attached
// and null is returned, and the caller owns what is returned.
std::shared_ptr<IHardwareDevice> PairingDevice::take_monitor(const std::shared_ptr<IHardwareDevice>& device) {
    std::shared_ptr<IHardwareDevice> taken;
    {
        std::lock_guard lock(mutex_);
        if (!monitor_ || (device && device->path() != monitor_->path())) return nullptr;
        taken = std::move(monitor_);
        monitor_.reset();
    }
    Subscriber<IHardwareDevice::Read>::unsubscribe(taken);
    return taken;
}

// ---- Bluetooth events ----

void PairingDevice::onBtConnect(std::string radio) {
    constexpr const char* fn = "devio::PairingDevice::onBtConnect";
    xLogPrint(kTag, 2, fn, "PairingDevice::onBtConnect enter, device was _bt_connected=%d, radio=%s, new radio=%s",
              bt_connected_ ? 1 : 0, this->radio().c_str(), radio.c_str());
    // The radio is updated before the Connect event so subscribers asking radio() or visible()
    // already see the new pairing.
    update_pairing(radio);
    if (!bt_connected_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::onBtConnect setting _bt_connected to true");
        bt_connected_ = true;
        // The channel is opened only if someone reads; otherwise open() will do it. Without a
        // channel no Connect event is produced here, and data_connect produces it later.
        if (const auto h = hwdev()) {
            xLogPrint(kTag, 2, fn, "PairingDevice::onBtConnect device now paired to radio %s", radio.c_str());
            if (reading_) {
                if (!h->open()) {
                    xLogPrint(kTag, 1, fn, "PairingDevice::onBtConnect reading but could not open device on bt connect");
                }
            } else {
                xLogPrint(kTag, 2, fn, "PairingDevice::onBtConnect not reading so no need to open device");
            }
            produce_connect(true);
        }
        if (const auto m = monitor(); m && reading_ && !m->open()) {
            xLogPrint(kTag, 1, fn, "PairingDevice::onBtConnect reading but could not open monitor on bt connect");
        }
    }
    xLogPrint(kTag, 2, fn, "PairingDevice::onBtConnect exit");
}

void PairingDevice::onBtPairingResolve(std::string radio) {
    // Only an unknown radio is replaced; a known pairing is not overwritten by a resolve event.
    if (this->radio() == kUnknownRadio) update_pairing(radio);
}

void PairingDevice::onBtDisconnect() {
    // Repeated disconnects do nothing; realtime_bt_connected_ is left to onBtFastDisconnect.
    if (!bt_connected_) return;
    xLogPrint(kTag, 2, "devio::PairingDevice::onBtDisconnect", "PairingDevice::onBtConnect setting _bt_connected to false");
    bt_connected_ = false;
    // The channel and monitor, if present, are closed but kept, so they can be reopened on the
    // next connect.
    if (const auto h = hwdev()) {
        h->close();
        produce_connect(false);
    }
    if (const auto m = monitor()) {
        m->close();
        produce_connect(false);
    }
}

// Arrives immediately on the Bluetooth bus's thread; it changes only the realtime flag that write
// checks, and the radio is ignored.
void PairingDevice::onBtFastConnect(std::string /*radio*/) {
    xLogPrint(kTag, 2, "devio::PairingDevice::onBtFastConnect", "PairingDevice::onBtFastConnect _realtime_bt_connected=%d->1",
              realtime_bt_connected_ ? 1 : 0);
    realtime_bt_connected_ = true;
}

void PairingDevice::onBtFastDisconnect() {
    xLogPrint(kTag, 2, "devio::PairingDevice::onBtFastDisconnect",
              "PairingDevice::onBtFastDisconnect realtime_bt_connected=%d->0", realtime_bt_connected_ ? 1 : 0);
    realtime_bt_connected_ = false;
}

void PairingDevice::onBtUnpair(std::string radio) {
    constexpr const char* fn = "devio::PairingDevice::onBtUnpair";
    {
        std::lock_guard lock(mutex_);
        // A different radio does not clear the pairing, but the bus is still asked to process the
        // unpair in both cases.
        if (radio == radio_) {
            radio_.clear();
        } else {
            xLogPrint(kTag, 1, fn, "PairingDevice::onBtUnpair wrong radio unpaired: %s", radio.c_str());
            xLogPrint(kTag, 1, fn, "PairingDevice::onBtUnpair device was paired to: %s", radio_.c_str());
        }
    }
    if (const auto bus = bus_.lock()) {
        xLogPrint(kTag, 2, fn, "PairingDevice::onBtUnpair telling bus about unpairing");
        if (const auto self = weak_from_this().lock()) bus->process_unpair(self);
    }
}

// ---- pass-through ----

void PairingDevice::onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) {
    xLogPrint(kTag, 4, "devio::PairingDevice::onRead", "PairingDevice::onRead enter");
    Producer<IHardwareDevice::Read>::produce(
        [data = std::move(data), from_receiver, sys_error, length](IHardwareDevice::Read* s) {
            s->onRead(data, from_receiver, sys_error, length);
        },
        "PairingDevice::Read::onRead");
    xLogPrint(kTag, 4, "devio::PairingDevice::onRead", "PairingDevice::onRead exit");
}

void PairingDevice::onTakenRead(std::vector<Byte> data, unsigned length) {
    Producer<IHardwareDevice::Read>::produce(
        [data = std::move(data), length](IHardwareDevice::Read* s) { s->onTakenRead(data, length); },
        "PairingDevice::Read::onRead");
}

void PairingDevice::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    Producer<IHardwareDevice::Write>::produce(
        [data = std::move(data), err, sys_error](IHardwareDevice::Write* s) { s->onWrite(data, err, sys_error); },
        "PairingDevice::Write::onWrite");
}

bool PairingDevice::on_subscribe(IHardwareDevice::Read* /*subscriber*/) {
    constexpr const char* fn = "devio::PairingDevice::on_subscribe";
    // Only the first reader subscribes to the channels; later subscribers share that subscription.
    if (reading_) {
        xLogPrint(kTag, 2, fn, "PairingDevice::on_subscribe already reading");
        return true;
    }
    if (const auto h = hwdev()) {
        // Failing here returns false with reading_ still false, so the next subscriber tries
        // again.
        if (!Subscriber<IHardwareDevice::Read>::subscribe(h, kDeliveryImmediate, "IHardwareDevice::Read")) {
            xLogPrint(kTag, 2, fn, "PairingDevice::on_subscribe exit (false, could not subscribe to read _hwdev)");
            return false;
        }
    } else {
        xLogPrint(kTag, 1, fn, "PairingDevice::on_subscribe (read) _hwdev is nullptr");
    }
    if (const auto m = monitor()) {
        // A failed monitor subscription is only logged and does not fail the subscribe.
        if (!Subscriber<IHardwareDevice::Read>::subscribe(m, kDeliveryImmediate, "IHardwareDevice::Read")) {
            xLogPrint(kTag, 2, fn, "PairingDevice::on_subscribe exit (false, could not subscribe to read _monitor)");
        }
    } else {
        xLogPrint(kTag, 1, fn, "PairingDevice::on_subscribe (read) monitor_ is nullptr");
    }
    reading_ = true;
    return true;
}

bool PairingDevice::on_subscribe(IHardwareDevice::Write* /*subscriber*/) {
    // Set even if the channel subscription fails; with no channel it returns true and data_connect
    // subscribes later.
    logging_writes_ = true;
    const auto h = hwdev();
    return !h || Subscriber<IHardwareDevice::Write>::subscribe(h, kDeliveryImmediate, "IHardwareDevice::Write");
}

bool PairingDevice::on_subscribe(IHardwareDevice::Connect* /*subscriber*/) {
    // Runs under the producer's lock before the subscriber is added: the
    // events it causes reach the subscribers already there.
    if (btdev_) connected();
    return true;
}

}  // namespace devio
