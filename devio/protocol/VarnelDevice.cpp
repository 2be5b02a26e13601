/*
 * Represents one paired device in a VarnelBus slot. It holds only a weak reference to the bus, so
 * each operation first locks it and reports DeviceRemoved once the bus is gone. Writes are stamped
 * with the slot and sent through the bus's own command path. Reads and write results handed in
 * through deliver_read and deliver_write are re-produced to this device's subscribers.
 * processConnect and processDisconnect keep the connection flags that write and
 * verify_connection_following_timeout consult, and notify Connect subscribers.
 */
#include "devio/protocol/VarnelDevice.h"

#include <atomic>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/VarnelBus.h"

namespace devio {

namespace {

constexpr const char* kTag = "VarnelDevice";

// Only for the constructor and destructor log lines.
std::atomic<int> live_devices{0};

// The bus path, a colon and the slot number: slot 2 gives the bus path followed by ":2", or just
// ":2" when there is no bus.
std::string slot_path(const std::shared_ptr<VarnelBus>& bus, int slot) {
    return (bus ? bus->path() : std::string()) + ":" + std::to_string(slot);
}

}  // namespace

VarnelDevice::VarnelDevice(const std::shared_ptr<VarnelBus>& bus, int slot, std::uint16_t qid, bool connected)
    : bus_(bus), slot_(slot), qid_(qid), path_(slot_path(bus, slot)), connected_(connected) {
    const int count = ++live_devices;
    xLogPrint(kTag, 3, "devio::VarnelDevice::VarnelDevice",
              "VarnelDevice::VarnelDevice(qid = %04x). Number of instances now: %d", qid_, count);
}

VarnelDevice::~VarnelDevice() {
    const int count = --live_devices;
    xLogPrint(kTag, 3, "devio::VarnelDevice::~VarnelDevice",
              "VarnelDevice::~VarnelDevice(qid = %04x). Number of instances now: %d", qid_, count);
}

std::shared_ptr<IHardwareBus> VarnelDevice::bus() { return bus_.lock(); }

std::string VarnelDevice::exchange_lock_scope() {
    const auto bus = bus_.lock();
    const auto receiver = bus ? bus->hardware() : nullptr;
    return receiver ? receiver->exchange_lock_scope() : std::string();
}

bool VarnelDevice::on_read_thread() {
    const auto bus = bus_.lock();
    const auto receiver = bus ? bus->hardware() : nullptr;
    return receiver && receiver->on_read_thread();
}

// The cache is checked under name_lock_, but the lock is released while the bus asks the receiver,
// so a slow request never holds it.
std::string VarnelDevice::name() {
    {
        std::lock_guard<std::mutex> guard(name_lock_);
        if (!name_.empty()) return name_;
    }
    const auto bus = bus_.lock();
    if (!bus) {
        set_thread_error(DeviceRemoved);
        return {};
    }
    // An empty name is asked again next time.
    std::string name = bus->devname(slot_);
    std::lock_guard<std::mutex> guard(name_lock_);
    if (!name.empty()) name_ = name;
    return name;
}

bool VarnelDevice::write(std::vector<Byte> report, bool blocking) {
    constexpr const char* fn = "devio::VarnelDevice::write";
    // The second byte carries the device number, which is the slot plus one: slot 0 writes 1.
    // Reports shorter than two bytes are sent unchanged.
    if (report.size() >= 2) report[1] = static_cast<Byte>(slot_ + 1);
    const auto bus = bus_.lock();
    if (!bus) {
        xLogPrint(kTag, 1, fn, "VarnelDevice::write() device removed!");
        set_thread_error(DeviceRemoved);
        return false;
    }
    // A device that is known but currently disconnected fails with NotConnected rather than
    // DeviceRemoved.
    if (!connected_.load()) {
        xLogPrint(kTag, 1, fn, "VarnelDevice::write() not connected!");
        set_thread_error(NotConnected);
        return false;
    }
    // Cleared before sending, so only a disconnect processed after this write makes
    // verify_connection_following_timeout return false.
    disconnected_since_write_.store(false);
    // The qualified call uses the base Device path of the bus, which sends the report on the
    // receiver's own protocol device.
    if (!bus->Device::sendCommand(report, blocking)) {
        xLogPrint(kTag, 0, fn, "VarnelDevice::write() sbus->sendCommand failed!");
        return false;
    }
    return true;
}

int VarnelDevice::receiver_query() {
    const auto bus = bus_.lock();
    return bus ? bus->hardware()->receiver_query() : 0;
}

// Treats the connection as still alive unless processDisconnect ran since the last write that got
// past the connection check.
bool VarnelDevice::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::VarnelDevice::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "VarnelDevice::verify_connection_following_timeout() enter");
    if (disconnected_since_write_.load()) {
        xLogPrint(kTag, 2, fn,
                  "VarnelDevice::verify_connection_following_timeout() exit, returning false (disconnected since last write)");
        return false;
    }
    xLogPrint(kTag, 2, fn, "VarnelDevice::verify_connection_following_timeout() exit, returning true");
    return true;
}

bool VarnelDevice::set_software_present() {
    const auto bus = bus_.lock();
    if (!bus) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    return bus->set_software_present();
}

bool VarnelDevice::mark_slot_in_register_03() {
    const auto bus = bus_.lock();
    if (!bus) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    return bus->mark_slot_in_register_03(slot_);
}

void VarnelDevice::processConnect() {
    constexpr const char* fn = "devio::VarnelDevice::processConnect";
    connected_.store(true);
    // The connection flag is updated even when no owning shared_ptr exists; only the Connect
    // notification is skipped then.
    auto self = weak_from_this().lock();
    if (!self) {
        xLogPrint(kTag, 3, fn, "   -- not producing IHardwareDevice::Connect::onConnect(), no from_this");
        return;
    }
    xLogPrint(kTag, 2, fn, "-connect- qid %04x producing IHardwareDevice::onConnect()", qid_);
    Producer<IHardwareDevice::Connect>::produce([self](IHardwareDevice::Connect* s) { s->onConnect(self); },
                                                "VarnelDevice::Connect::onConnect");
}

void VarnelDevice::processDisconnect() {
    constexpr const char* fn = "devio::VarnelDevice::processDisconnect";
    connected_.store(false);
    // Marks the disconnect so a write that times out afterwards is reported as lost, not as a
    // plain timeout.
    disconnected_since_write_.store(true);
    auto self = weak_from_this().lock();
    if (!self) {
        xLogPrint(kTag, 3, fn, "   -- not producing IHardwareDevice::Connect::onDisconnect(), no from_this");
        return;
    }
    xLogPrint(kTag, 3, fn, "   -- producing IHardwareDevice::Connect::onDisconnect()");
    Producer<IHardwareDevice::Connect>::produce([self](IHardwareDevice::Connect* s) { s->onDisconnect(self); },
                                                "VarnelDevice::Connect::onDisconnect");
}

// Always passes true as from_receiver, since every report reaching the device came through the
// receiver.
void VarnelDevice::deliver_read(const std::vector<Byte>& report, unsigned sys_error, unsigned length) {
    Producer<IHardwareDevice::Read>::produce(
        [report, sys_error, length](IHardwareDevice::Read* s) { s->onRead(report, true, sys_error, length); },
        "VarnelDevice::Read::onRead");
}

void VarnelDevice::deliver_write(const std::vector<Byte>& report, ErrorCode err, unsigned sys_error) {
    Producer<IHardwareDevice::Write>::produce(
        [report, err, sys_error](IHardwareDevice::Write* s) { s->onWrite(report, err, sys_error); },
        "VarnelDevice::Write::onWrite");
}

// The first Write subscriber makes the bus start hearing the receiver's writes; the subscription
// itself is always accepted.
bool VarnelDevice::on_subscribe(IHardwareDevice::Write* /*subscriber*/) {
    if (auto bus = bus_.lock()) bus->subscribe_receiver_writes();
    return true;
}

}  // namespace devio
