#pragma once
// A device paired to a receiver: a hardware device with no host handle of
// its own. Its reports travel inside the receiver's, told apart by the
// device number in byte 1; the receiver bus hands it what is its own and
// sends what it writes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio {

class VarnelBus;

class VarnelDevice : public IHardwareDevice,
                     public Producer<IHardwareDevice::Write>,
                     public Producer<IHardwareDevice::Read>,
                     public Producer<IHardwareDevice::Connect>,
                     public std::enable_shared_from_this<VarnelDevice> {
public:
    // slot: 0-based; qid: the wireless product id of the connection notification.
    VarnelDevice(const std::shared_ptr<VarnelBus>& bus, int slot, std::uint16_t qid, bool connected);
    ~VarnelDevice() override;
    VarnelDevice(const VarnelDevice&) = delete;
    VarnelDevice& operator=(const VarnelDevice&) = delete;

    // ---- IHardwareDevice ----
    bool connected() override { return connected_.load(); }
    bool open() override { return true; }
    void close() override {}
    bool write(std::vector<Byte> report, bool blocking) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return path_; }
    std::uint16_t pid() override { return qid_; }
    std::string name() override;
    int receiver_counter() override { return counter_.load(); }
    int bus_type() override { return kBusTypeReceiver; }
    int device_number() override { return slot_ + 1; }
    int receiver_query() override;
    bool verify_connection_following_timeout() override;
    // The receiver's: its devices share the receiver's mutex.
    std::string exchange_lock_scope() override;
    // The receiver's read thread: this device's reports come in its stream.
    bool on_read_thread() override;
    bool set_software_present() override;
    bool mark_slot_in_register_03() override;
    int collection_bit() override { return kReportKindShort | kReportKindLong; }
    int collection_mask() override { return kReportKindShort | kReportKindLong; }

    int slot() const { return slot_; }
    void set_receiver_counter(int value) { counter_.store(value); }
    bool disconnected_since_last_write() const { return disconnected_since_write_.load(); }

    // Run by the bus when the receiver tells about this device.
    void processConnect();
    void processDisconnect();
    // A report of this device in the receiver's stream / a write of the receiver meant for it.
    void deliver_read(const std::vector<Byte>& report, unsigned sys_error, unsigned length);
    void deliver_write(const std::vector<Byte>& report, ErrorCode err, unsigned sys_error);

protected:
    bool on_subscribe(IHardwareDevice::Write* subscriber) override;

private:
    const std::weak_ptr<VarnelBus> bus_;
    const int slot_;
    const std::uint16_t qid_;
    const std::string path_;
    std::atomic<bool> connected_;
    std::atomic<bool> disconnected_since_write_{false};
    std::atomic<int> counter_{0};
    std::mutex name_lock_;
    std::string name_;
};

}  // namespace devio
