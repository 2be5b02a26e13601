/*
 * Drives a receiver bus with paired devices: register helpers read and write receiver registers
 * through sendSynchronousCommand, enumeration asks the receiver to send one arrival notification
 * per paired device and counts them, and onRead turns the receiver's notifications into
 * VarnelDevice objects kept one per slot in devices_ and announced through PlugUnplug. devices_
 * and counters_ are sized to slots_ and guarded by devices_lock_, arrivals_ by arrivals_lock_. The
 * enumerating_ and announcing_ flags tell perform_arrival whether an arrival comes from an
 * enumeration request and whether it should still be announced. When the session becomes active
 * again the table is rebuilt and plug events go out only if the pids differ.
 */
#include "devio/protocol/VarnelBus.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/TVR10Command.h"
#include "devio/protocol/VarnelDevice.h"

namespace devio {

namespace {

constexpr const char* kTag = "VarnelBus";
// Up to three arrival requests per enumeration; the loop stops at the first pass in which enough
// devices arrived.
constexpr int kEnumerationPasses = 3;

// Sub-ids and bits of the receiver's notifications and registers.
constexpr Byte kDisconnection = 0x40;
constexpr Byte kConnection = 0x41;
constexpr Byte kLockingChange = 0x4A;
constexpr Byte kError10 = 0x8F;
constexpr Byte kLinkNotEstablished = 0x40;
constexpr Byte kNotificationsBit = 0x01;
constexpr Byte kSoftwarePresentBit = 0x08;

// Only for the constructor and destructor log lines.
std::atomic<int> live_buses{0};

}  // namespace

VarnelBus::VarnelBus(const std::shared_ptr<IDeviceManager>& manager, std::shared_ptr<IHardwareDevice> hwdev,
                     std::uint8_t link_protocol, unsigned slots, DeviceTiming timing)
    : Device(manager, std::move(hwdev), timing), link_(link_protocol), slots_(slots), devices_(slots),
      counters_(slots, 0) {
    // A receiver has no firmware feature to check after a timed-out request.
    set_firmware_check([] { return true; });
    const int count = ++live_buses;
    xLogPrint(kTag, 2, "devio::VarnelBus::VarnelBus", "VarnelBus::VarnelBus(this = %p). Number of instances now: %d",
              static_cast<void*>(this), count);
}

VarnelBus::~VarnelBus() {
    // Reports and run-loop items reach us on other threads: leave first, the
    // device's own sources too, while this object is still whole.
    leave_event_sources();
    Subscriber<IHardwareDevice::Read>::unsubscribe_all();
    Subscriber<IHardwareDevice::Write>::unsubscribe_all();
    Subscriber<IDeviceManager::ActiveChanged>::unsubscribe_all();
    Subscriber<IReceiver::RegisterZeroOverwritten>::unsubscribe_all();
    const int count = --live_buses;
    xLogPrint(kTag, 2, "devio::VarnelBus::~VarnelBus", "VarnelBus::~VarnelBus(this = %p). Number of instances now: %d",
              static_cast<void*>(this), count);
}

std::shared_ptr<VarnelBus> VarnelBus::self_bus() {
    // Empty once the last shared owner has gone, which is how the handlers below notice a bus that
    // is being destroyed.
    return std::static_pointer_cast<VarnelBus>(weak_from_this().lock());
}

void VarnelBus::initDevice(std::shared_ptr<IDeviceManager> manager) {
    Device::initDevice(manager);
    // Starts from the current state so that onActiveChanged can tell a real change from inactive
    // to active.
    bus_active_.store(active());
    // Without a manager the subscription is skipped; a failed subscription is reported to the
    // manager, not returned.
    if (manager && !Subscriber<IDeviceManager::ActiveChanged>::subscribe(manager, kDeliveryRunLoop,
                                                                          "VarnelBus::ActiveChanged")) {
        manager->report_unreported_error("VarnelBus::initDevice subscribe(IDeviceManager::ActiveChanged)");
    }
    if (!subscribe_receiver_reads() && manager) {
        manager->report_unreported_error("VarnelBus::initDevice subscribe(IHardwareDevice::Read)");
    }
}

bool VarnelBus::subscribe_receiver_reads() {
    // setup_lock_ and the flag make this idempotent: internal_devices calls it on every
    // enumeration, and only calls until the first success subscribe.
    std::lock_guard<std::mutex> guard(setup_lock_);
    if (reads_subscribed_) return true;
    reads_subscribed_ = Subscriber<IHardwareDevice::Read>::subscribe(hardware(), kDeliveryImmediate, "VarnelBus::Read");
    return reads_subscribed_;
}

void VarnelBus::subscribe_receiver_writes() {
    std::lock_guard<std::mutex> guard(setup_lock_);
    if (writes_subscribed_) return;
    writes_subscribed_ =
        Subscriber<IHardwareDevice::Write>::subscribe(hardware(), kDeliveryImmediate, "VarnelBus::Write");
}

// ======================= register commands =======================

bool VarnelBus::register_command(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                 const std::vector<int>& matchList) {
    // Any exception from the exchange becomes a false return with the thread error Failure, so
    // callers have one failure path.
    try {
        return sendSynchronousCommand(request, reply, 0, matchList);
    } catch (const std::exception&) {
        set_thread_error(Failure);
        return false;
    }
}

// Reads the register's three bytes, combines them with the set and clear masks and writes only
// when something changes. Example: bytes 00 08 00 with set1 = 0x01 give 00 09 00 and one write,
// while bytes already at 00 09 00 return true after the read alone. A reply under 7 bytes to
// either command fails with CommandResponseTooShort.
bool VarnelBus::short_register_bit_operation(Byte reg, Byte set0, Byte set1, Byte set2, Byte clear0, Byte clear1,
                                             Byte clear2) {
    constexpr const char* fn = "devio::VarnelBus::short_register_bit_operation";
    xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation(%02x: set %02x %02x %02x clear %02x %02x %02x ) enter",
              reg, set0, set1, set2, clear0, clear1, clear2);
    const auto too_short = [fn] {
        xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation exit (false, CommandResponseTooShort)");
        set_thread_error(CommandResponseTooShort);
        return false;
    };
    std::vector<Byte> reply;
    if (!register_command({0x10, 0xFF, 0x81, reg, 0x00, 0x00, 0x00}, reply)) {
        xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation exit (false, error)");
        return false;
    }
    if (reply.size() < 7) return too_short();
    const Byte now[3] = {reply[4], reply[5], reply[6]};
    // A bit named in both masks ends up set, because next = set | (now & ~clear).
    const Byte next[3] = {static_cast<Byte>(set0 | (now[0] & ~clear0)), static_cast<Byte>(set1 | (now[1] & ~clear1)),
                          static_cast<Byte>(set2 | (now[2] & ~clear2))};
    if (std::equal(std::begin(now), std::end(now), std::begin(next))) {
        xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation exit (true, no change)");
        return true;
    }
    reply.clear();
    if (!register_command({0x10, 0xFF, 0x80, reg, next[0], next[1], next[2]}, reply)) {
        xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation exit (false, error)");
        return false;
    }
    if (reply.size() < 7) return too_short();
    xLogPrint(kTag, 2, fn, "VarnelBus::short_register_bit_operation exit (true, success)");
    return true;
}

void VarnelBus::start_register_zero_monitoring() {
    // call_once subscribes the bus to its own RegisterZeroOverwritten at most once, from whichever
    // of enable_receiver_notifications and set_software_present runs first.
    std::call_once(monitoring_, [this] {
        // Run-loop delivery: restoring the bits is an exchange, which the read thread may not wait for.
        if (!Subscriber<IReceiver::RegisterZeroOverwritten>::subscribe(self_bus(), kDeliveryRunLoop,
                                                                        "VarnelBus::RegisterZeroOverwritten")) {
            xLogPrint(kTag, 0, "devio::VarnelBus::VarnelBus",
                      "VarnelBus::VarnelBus subscribe(IReceiver::RegisterZeroOverwritten) failed");
        }
    });
}

bool VarnelBus::enable_receiver_notifications() {
    constexpr const char* fn = "devio::VarnelBus::enable_receiver_notifications";
    // Once enabled, later calls return at once without touching the receiver; enumerate_pass
    // clears the flag to make the bit be written again.
    if (notifications_enabled_.load()) return true;
    start_register_zero_monitoring();
    xLogPrint(kTag, 2, fn, "VarnelBus::enable_receiver_notifications enter");
    if (!short_register_bit_operation(0x00, 0x00, kNotificationsBit, 0x00, 0, 0, 0)) {
        xLogPrint(kTag, 2, fn, "VarnelBus::enable_receiver_notifications exit (false, error)");
        return false;
    }
    notifications_enabled_.store(true);
    xLogPrint(kTag, 2, fn, "VarnelBus::enable_receiver_notifications exit (true, success)");
    return true;
}

bool VarnelBus::set_software_present() {
    if (software_present_.load()) return true;
    start_register_zero_monitoring();
    // The flag is set before the write and stays set whatever the write returns; shutdown and
    // onRegisterZeroOverwritten both act on it.
    software_present_.store(true);
    return short_register_bit_operation(0x00, 0x00, kSoftwarePresentBit, 0x00, 0, 0, 0);
}

void VarnelBus::onRegisterZeroOverwritten() {
    constexpr const char* fn = "devio::VarnelBus::onRegisterZeroOverwritten";
    const bool present = software_present_.load();
    xLogPrint(kTag, 2, fn,
              present ? "VarnelBus::onRegisterZeroOverwritten() restoring software present and wireless notifications bits"
                      : "VarnelBus::onRegisterZeroOverwritten() no devices configured, so restoring only wireless notifications bit");
    // Example: with software present, 0x01 | 0x08 = 0x09 is set in the register's middle byte;
    // otherwise only 0x01.
    const Byte bits = present ? (kNotificationsBit | kSoftwarePresentBit) : kNotificationsBit;
    if (!short_register_bit_operation(0x00, 0x00, bits, 0x00, 0, 0, 0)) {
        xLogPrint(kTag, 0, fn, "VarnelBus::onRegisterZeroOverwritten error setting register");
    }
}

bool VarnelBus::shutdown() {
    xLogPrint(kTag, 2, "devio::VarnelBus::shutdown", "VarnelBus::shutdown");
    // Nothing to clear when the software-present bit was never set by this bus.
    if (!software_present_.load()) return true;
    bool ok = false;
    try {
        ok = short_register_bit_operation(0x00, 0, 0, 0, 0x00, kSoftwarePresentBit, 0x00);
    } catch (const std::exception&) {
        set_thread_error(Failure);
        ok = false;
    }
    // Cleared whatever the write returned, so a second shutdown sends nothing.
    software_present_.store(false);
    return ok;
}

bool VarnelBus::mark_slot_in_register_03(int slot) {
    std::vector<Byte> reply;
    if (!register_command({0x10, 0xFF, 0x81, 0x03, 0x00, 0x00, 0x00}, reply)) return false;
    if (reply.size() < 7) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Written even when the bit is already set.
    const Byte marked = static_cast<Byte>(reply[4] | (1u << slot));
    std::vector<Byte> ack;
    if (!register_command({0x10, 0xFF, 0x80, 0x03, marked, reply[5], reply[6]}, ack)) return false;
    if (ack.size() < 7) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    return true;
}

// One write to register 0xB2 with two parameter bytes; open_lock, close_lock and unpair differ
// only in those bytes.
bool VarnelBus::lock_command(Byte p0, Byte p1) {
    constexpr const char* fn = "devio::VarnelBus::TVR_DEVICE_CONNECTION_AND_DISCONNECTION";
    std::vector<Byte> reply;
    if (!register_command({0x10, 0xFF, 0x80, 0xB2, p0, p1, 0x00}, reply)) {
        xLogPrint(kTag, 2, fn, "VarnelBus::TVR_DEVICE_CONNECTION_AND_DISCONNECTION exit (false, error)");
        return false;
    }
    if (reply.size() < 7) {
        xLogPrint(kTag, 2, fn, "VarnelBus::TVR_DEVICE_CONNECTION_AND_DISCONNECTION exit (false, CommandResponseTooShort)");
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    return true;
}

bool VarnelBus::open_lock() { return lock_command(0x01, 0x00); }

bool VarnelBus::close_lock() { return lock_command(0x02, 0x00); }

bool VarnelBus::unpair(int device) { return lock_command(0x03, static_cast<Byte>(device)); }

bool VarnelBus::read_receiver_counters() {
    std::vector<Byte> reply;
    if (!register_command({0x10, 0xFF, 0x83, 0xB3, 0x00, 0x00, 0x00}, reply)) return false;
    std::lock_guard<std::mutex> guard(devices_lock_);
    // One counter byte per slot from byte 4 on: a seven-slot receiver's
    // seventh follows the first six.
    if (reply.size() >= 10) {
        // Example: a 20-byte reply on a six-slot receiver copies min(6, 16) = 6 counters; a reply
        // under 10 bytes leaves the stored counters unchanged.
        const std::size_t n = std::min<std::size_t>(slots_, reply.size() - 4);
        std::copy_n(reply.begin() + 4, n, counters_.begin());
    }
    // Every present device is given its counter, even when the reply was too short to update the
    // stored values.
    for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
        if (devices_[slot]) devices_[slot]->set_receiver_counter(counters_[slot]);
    }
    return true;
}

bool VarnelBus::is_two_slot_receiver() {
    // True only when the product id appears in kReceiverTable with exactly two slots; an unknown
    // pid gives false.
    const std::uint16_t product = pid();
    return std::any_of(kReceiverTable.begin(), kReceiverTable.end(),
                       [product](const ReceiverTableEntry& e) { return e.pid == product && e.slots == 2; });
}

std::vector<std::shared_ptr<IDevice>> VarnelBus::receiver_devices() {
    // Without a live manager there is nothing to ask, so the list is empty.
    auto manager = device_manager().lock();
    if (!manager) return {};
    return manager->devices_on_bus(self_bus());
}

std::string VarnelBus::devname(int slot) {
    std::string name;
    // A failed read gives an empty name, the same result as a name of length 0.
    if (!TVR10Command::read_receiver_paired_device_name(this, slot, &name)) {
        xLogPrint(kTag, 0, "devio::VarnelBus::devname", "VarnelBus::devices() failed to read device name.");
        return {};
    }
    return name;
}

std::shared_ptr<VarnelDevice> VarnelBus::device_at(int slot) {
    std::lock_guard<std::mutex> guard(devices_lock_);
    // Slots outside 0 to slots_ - 1 give null instead of indexing past the table.
    if (slot < 0 || static_cast<unsigned>(slot) >= slots_) return nullptr;
    return devices_[static_cast<std::size_t>(slot)];
}

// ======================= enumeration =======================

bool VarnelBus::on_subscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    xLogPrint(kTag, 3, "devio::VarnelBus::on_subscribe", "VarnelBus::on_subscribe(this=%p)", static_cast<void*>(this));
    // An inactive bus does not enable notifications now; internal_devices enables them when it
    // next enumerates.
    if (active()) return enable_receiver_notifications();
    xLogPrint(kTag, 2, "devio::VarnelBus::on_subscribe", "-- device is inactive, not enabling receiver_notifications yet");
    return true;
}

void VarnelBus::on_unsubscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    xLogPrint(kTag, 3, "devio::VarnelBus::on_unsubscribe", "VarnelBus::on_unsubscribe(this=%p)",
              static_cast<void*>(this));
}

// Takes a copy of the table, enumerates with announcing_ set so that new devices are announced
// even though they arrive during a pass, and then removes each slot that was filled before but
// sent no arrival. The removal step runs only after a complete enumeration, because a pass with
// missing arrivals cannot tell which slots are really empty.
void VarnelBus::enumerate_after_resume() {
    constexpr const char* fn = "devio::VarnelBus::devices";
    std::vector<std::shared_ptr<VarnelDevice>> before;
    {
        std::lock_guard<std::mutex> guard(devices_lock_);
        before = devices_;
    }
    announcing_.store(true);
    (void)internal_devices();
    announcing_.store(false);
    // Only a complete enumeration tells which slots are empty now.
    if (!complete_.load()) return;
    // A slot the receiver no longer reports was unpaired meanwhile.
    std::map<int, int> arrived;
    {
        std::lock_guard<std::mutex> guard(arrivals_lock_);
        arrived = arrivals_;
    }
    for (std::size_t slot = 0; slot < before.size(); ++slot) {
        if (!before[slot] || arrived.count(static_cast<int>(slot)) != 0) continue;
        xLogPrint(kTag, 2, fn, "VarnelBus::devices() - slot %d was emptied meanwhile", static_cast<int>(slot));
        perform_removal(static_cast<int>(slot));
    }
}

std::vector<std::shared_ptr<IHardwareDevice>> VarnelBus::internal_devices() {
    constexpr const char* fn = "devio::VarnelBus::devices";
    xLogPrint(kTag, 2, fn, "VarnelBus::devices enter");
    // Reset first, so every early return below leaves the enumeration marked incomplete.
    complete_.store(false);
    if (!active()) {
        xLogPrint(kTag, 3, fn,
                  "VarnelBus::devices() - device is inactive. Not enumerating devices (we will do that when we become active again).");
        return {};
    }
    subscribe_receiver_reads();
    if (!enable_receiver_notifications()) {
        xLogPrint(kTag, 0, fn, "VarnelBus::devices exit (failed to enable receiver notifications)");
        return {};
    }
    for (int pass = 0; pass < kEnumerationPasses; ++pass) {
        int count = 0;
        if (!TVR10Command::read_receiver_connection_state(this, &count, nullptr)) {
            xLogPrint(kTag, 0, fn, "VarnelBus::devices exit (failed to read receiver device count)");
            return {};
        }
        // Stored for enumerate_pass, which compares it with the number of arrivals heard.
        reported_count_.store(count);
        const Pass outcome = enumerate_pass(pass);
        // When all three passes mismatch, complete_ stays false but the devices found so far are
        // still returned.
        if (outcome == Pass::Failed) return {};
        if (outcome == Pass::Complete) {
            complete_.store(true);
            break;
        }
    }
    auto list = present_devices();
    // An empty list clears the thread error, so a mismatch error set by the passes is not left
    // behind for a receiver with no devices.
    if (list.empty()) ThreadError::clear();
    xLogPrint(kTag, 2, fn, "VarnelBus::devices exit (success, returning %d devices)", static_cast<int>(list.size()));
    return list;
}

VarnelBus::Pass VarnelBus::enumerate_pass(int pass) {
    constexpr const char* fn = "devio::VarnelBus::devices";
    const int count = reported_count_.load();
    {
        std::lock_guard<std::mutex> guard(arrivals_lock_);
        // Arrivals are counted per pass, so a retry starts again from zero.
        arrivals_.clear();
    }
    xLogPrint(kTag, 2, fn, "VarnelBus::devices() - there are %d devices connected to the Varnel receiver.", count);
    xLogPrint(kTag, 2, fn, "===> Starting receiver enumeration...");
    // True only while the arrival request is in flight: the notifications that the read thread
    // handles during that synchronous exchange are counted as arrivals.
    enumerating_.store(true);
    const bool asked = TVR10Command::set_receiver_connection_state(this);
    enumerating_.store(false);
    if (!asked) {
        xLogPrint(kTag, 0, fn, "VarnelBus::devices exit (failed fake device arrival request)");
        return Pass::Failed;
    }
    xLogPrint(kTag, 2, fn, "===> ...receiver enumeration complete.");
    int arrived = 0;
    {
        std::lock_guard<std::mutex> guard(arrivals_lock_);
        arrived = static_cast<int>(arrivals_.size());
    }
    // The count covers connected devices only, so paired devices that are
    // away arrive on top of it: fewer arrivals is the only real mismatch.
    if (arrived >= count) return Pass::Complete;
    xLogPrint(kTag, 1, fn, "VarnelBus::devices() - %d devices reported by receiver but only %d arrival reports received. Retrying.",
              count, arrived);
    set_thread_error(ArrivalCountMismatch, 0, "Varnel device arrival unique count mismatch");
    if (auto manager = device_manager().lock()) manager->report_unreported_error("VarnelBus");
    // After the first mismatch only, the notifications bit is written again even though the flag
    // said it was set; later passes just repeat the request.
    if (pass == 0) {
        notifications_enabled_.store(false);
        enable_receiver_notifications();
    }
    return Pass::Mismatch;
}

std::vector<std::shared_ptr<IHardwareDevice>> VarnelBus::present_devices() {
    std::vector<std::shared_ptr<IHardwareDevice>> list;
    std::lock_guard<std::mutex> guard(devices_lock_);
    // Devices come out in slot order with empty slots skipped; reenumerate_on_activation compares
    // these lists position by position.
    for (const auto& device : devices_) {
        if (device) list.push_back(device);
    }
    return list;
}

// ======================= receiver reports =======================

void VarnelBus::onRead(std::vector<Byte> data, bool /*from_receiver*/, unsigned sys_error, unsigned length) {
    // Handling a report may let go of every other reference (a listener, a
    // removal): the bus must outlive it. A bus already being destroyed hears nothing.
    const auto keep = self_bus();
    if (!keep) return;
    // The Device's own handling hears the same reports through its own subscription.
    if (data.size() >= 7) handle_notification(data, sys_error, length);
}

// Device numbers in reports run from 1 to slots_, one more than the slot index.
bool VarnelBus::valid_device_number(Byte number) const { return number >= 1 && number <= slots_; }

void VarnelBus::handle_notification(const std::vector<Byte>& data, unsigned sys_error, unsigned length) {
    constexpr const char* fn = "devio::VarnelBus::onRead";
    const Byte number = data[1];
    const Byte sub = data[2];
    // Example: 10 02 41 <link> 00 34 12 is an arrival in slot 1 with qid 0x1234, linked because
    // bit 0x40 of byte 4 is clear; an arrival whose byte 3 differs from link_ is ignored.
    if (sub == kConnection && valid_device_number(number) && data[3] == link_) {
        const auto qid = static_cast<std::uint16_t>(data[5] + 256 * data[6]);
        const bool linked = (data[4] & kLinkNotEstablished) == 0;
        xLogPrint(kTag, 2, fn, "VarnelBus::onRead() connect(index = %d, qid=0x%04x, connected=%d)", number, qid, linked);
        perform_arrival(number - 1, qid, linked, enumerating_.load());
    }
    if (sub == kDisconnection && data[3] == 0x02 && valid_device_number(number)) {
        xLogPrint(kTag, 2, fn, "VarnelBus::onRead() disconnect(index = %d)", number - 1);
        perform_removal(number - 1);
    }
    if (sub == kLockingChange) {
        auto self = self_bus();
        const Byte state = data[3];
        const Byte error = data[4];
        if (self) {
            Producer<IReceiver::LockingChange>::produce(
                [self, state, error](IReceiver::LockingChange* s) { s->onLockingChange(self, state, error); },
                "IReceiver::LockingChange::onLockingChange");
        }
    }
    // A register-0 write echoed under index 0xFF means register 0 was set from somewhere;
    // listeners then restore this bus's bits on the run loop.
    if (number == 0xFF && sub == 0x80 && data[3] == 0x00) {
        xLogPrint(kTag, 2, fn,
                  "VarnelBus::onRead() detected write to receiver register 0, other software might have cleared software present and wireless notification bits");
        Producer<IReceiver::RegisterZeroOverwritten>::produce(
            [](IReceiver::RegisterZeroOverwritten* s) { s->onRegisterZeroOverwritten(); },
            "IReceiver::RegisterZeroOverwritten::onRegisterZeroOverwritten");
    }
    // Arrival and disconnection notifications stop here; every other report with a valid device
    // number is passed to that slot's device.
    if (valid_device_number(number) && sub != kDisconnection && sub != kConnection) {
        forward_to_device(data, sys_error, length);
    }
}

void VarnelBus::forward_to_device(const std::vector<Byte>& data, unsigned sys_error, unsigned length) {
    constexpr const char* fn = "devio::VarnelBus::onRead";
    const int slot = data[1] - 1;
    const auto device = device_at(slot);
    if (!device) return;
    device->deliver_read(data, sys_error, length);
    // A device that sends a report while marked disconnected is connected again, except when the
    // report is a 1.0 error reply.
    if (device->connected()) return;
    if (data[2] == kError10) {
        xLogPrint(kTag, 2, fn, "Got error response from unconnected device... maybe some other SW tried to talk to it and failed");
        return;
    }
    xLogPrint(kTag, 1, fn,
              "VarnelBus::onRead() device index: %d pid: 0x%x was in disconnected state but is sending reports. Firing connected event.",
              data[1], device->pid());
    perform_connect(slot);
}

void VarnelBus::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    const auto keep = self_bus();
    // Only writes addressed to a valid device number reach a device; writes to the receiver itself
    // end here.
    if (!keep || data.size() < 7 || !valid_device_number(data[1])) return;
    if (const auto device = device_at(data[1] - 1)) device->deliver_write(data, err, sys_error);
}

// ======================= paired devices =======================

void VarnelBus::perform_arrival(int slot, std::uint16_t qid, bool connected, bool enumerating) {
    constexpr const char* fn = "devio::VarnelBus::perform_arrival";
    xLogPrint(kTag, 2, fn, "VarnelBus::perform_arrival(qid=%0x, connected=%d, fake_device_arrival=%d)", qid, connected,
              enumerating);
    auto self = self_bus();
    if (!self) return;
    // A different qid in an occupied slot means another device now holds it: the old one is
    // disconnected and removed, which announces its unplug, before a new one is created.
    const auto existing = device_at(slot);
    if (existing && existing->pid() != qid) {
        xLogPrint(kTag, 2, fn, "  going to call perform_disconnect()");
        perform_disconnect(slot);
        xLogPrint(kTag, 2, fn, "  going to call perform_removal()");
        perform_removal(slot);
    }
    std::shared_ptr<VarnelDevice> created;
    {
        std::lock_guard<std::mutex> guard(devices_lock_);
        auto& entry = devices_[static_cast<std::size_t>(slot)];
        // An existing entry with the same qid is kept, so a repeated arrival only updates its
        // connection state and creates nothing.
        if (!entry) {
            created = std::make_shared<VarnelDevice>(self, slot, qid, connected);
            created->set_receiver_counter(counters_[static_cast<std::size_t>(slot)]);
            entry = created;
        }
    }
    if (connected) {
        xLogPrint(kTag, 2, fn, "  going to call perform_connect()");
        perform_connect(slot);
    } else {
        xLogPrint(kTag, 2, fn, "  going to call perform_disconnect()");
        perform_disconnect(slot);
    }
    if (enumerating) {
        std::lock_guard<std::mutex> guard(arrivals_lock_);
        // arrivals_ is keyed by slot, so its size counts distinct slots; a slot heard twice in one
        // pass counts once.
        ++arrivals_[slot];
        xLogPrint(kTag, 2, fn, "   -- arrival count so far: %d", static_cast<int>(arrivals_.size()));
    }
    // Only a newly created device is announced, and during enumeration only while announcing_ is
    // set; otherwise enumerated devices reach users through the list internal_devices returns.
    if (created && (!enumerating || announcing_.load())) produce_plug(true, created);
}

void VarnelBus::perform_removal(int slot) {
    auto self = self_bus();
    if (!self) return;
    std::shared_ptr<VarnelDevice> removed;
    {
        std::lock_guard<std::mutex> guard(devices_lock_);
        // The slot is emptied under the lock, so a second removal of the same slot finds null and
        // announces nothing.
        removed = std::exchange(devices_[static_cast<std::size_t>(slot)], nullptr);
    }
    // Nothing was announced for an empty slot.
    if (!removed) return;
    // The unplug carries a newly made VarnelDevice for the slot with qid 0 and disconnected, not
    // the removed object.
    produce_plug(false, std::make_shared<VarnelDevice>(self, slot, 0, false));
}

void VarnelBus::perform_connect(int slot) {
    constexpr const char* fn = "devio::VarnelBus::perform_connect";
    xLogPrint(kTag, 2, fn, "VarnelBus::perform_connect(index = %d)", slot);
    if (const auto device = device_at(slot)) {
        device->processConnect();
    } else {
        xLogPrint(kTag, 3, fn, "VarnelBus::perform_connect(index = %d) : no device at this index!", slot);
    }
}

void VarnelBus::perform_disconnect(int slot) {
    constexpr const char* fn = "devio::VarnelBus::perform_disconnect";
    xLogPrint(kTag, 2, fn, "VarnelBus::perform_disconnect(index = %d)", slot);
    if (const auto device = device_at(slot)) {
        device->processDisconnect();
    } else {
        xLogPrint(kTag, 3, fn, "VarnelBus::perform_disconnect(index = %d) : no device at this index!", slot);
    }
}

void VarnelBus::produce_plug(bool plug, const std::shared_ptr<IHardwareDevice>& device) {
    if (plug) {
        Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onPlug(device); },
                                                    "VarnelBus::PlugUnplug::onPlug");
    } else {
        Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); },
                                                    "VarnelBus::PlugUnplug::onUnplug");
    }
}

// ======================= session activity =======================

void VarnelBus::onActiveChanged(bool active) {
    constexpr const char* fn = "devio::VarnelBus::onActiveChanged";
    xLogPrint(kTag, 3, fn, "VarnelBus::onActiveChanged(active = %d)", active);
    // Our own record: the Device's subscription may already have taken the change.
    const bool before = bus_active_.exchange(active);
    Device::onActiveChanged(active);
    // Re-enumerates only on a change of bus_active_ from false to true, so a repeated true does
    // nothing.
    if (active && !before) reenumerate_on_activation();
}

void VarnelBus::reenumerate_on_activation() {
    constexpr const char* fn = "devio::VarnelBus::onActiveChanged";
    xLogPrint(kTag, 2, fn, "  -- session has become active. Enumerating receiver again.");
    std::vector<std::shared_ptr<VarnelDevice>> table;
    {
        std::lock_guard<std::mutex> guard(devices_lock_);
        table = devices_;
        // Clearing the table makes every arrival during the enumeration create a new device; the
        // old objects are put back if nothing changed.
        std::fill(devices_.begin(), devices_.end(), nullptr);
    }
    std::vector<std::shared_ptr<IHardwareDevice>> before;
    for (const auto& device : table) {
        if (device) before.push_back(device);
    }
    const auto after = internal_devices();
    xLogPrint(kTag, 2, fn, "  -- before session active: %d devices paired. After session active: %d devices paired.",
              static_cast<int>(before.size()), static_cast<int>(after.size()));
    // The same means equal count and equal pids slot by slot in order; pids are compared because
    // the new objects are never the old ones. Example: [A, B] before and [B, A] after differ, so
    // every device is unplugged and plugged again.
    const bool same = before.size() == after.size() &&
                      std::equal(before.begin(), before.end(), after.begin(),
                                 [](const auto& a, const auto& b) { return a->pid() == b->pid(); });
    if (same) {
        xLogPrint(kTag, 2, fn, "  -- No devices have changed before session became active.");
        std::lock_guard<std::mutex> guard(devices_lock_);
        // The old objects go back in place of the ones created during the enumeration, and no
        // event is sent.
        devices_ = table;
        return;
    }
    xLogPrint(kTag, 2, fn, "  -- When session became active, we had no devices enumerated on the receiver,");
    xLogPrint(kTag, 2, fn, "  -- or the number/order of devices has changed (user in other session invoked pairing utility).");
    xLogPrint(kTag, 2, fn, "  -- We have to produce onPlug() events for all devices now.");
    // Unplugs for all old devices go out before plugs for all new ones, including devices whose
    // pid did not change.
    for (const auto& device : before) produce_plug(false, device);
    for (const auto& device : after) produce_plug(true, device);
}

}  // namespace devio
