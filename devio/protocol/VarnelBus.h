#pragma once
// A wireless receiver: the protocol device of the receiver itself, speaking
// Tavro 1.0 registers to it, and the bus of the devices paired to it. It
// follows the receiver's connection notifications to create, connect,
// disconnect and remove its paired devices, and keeps its bits of register
// 0x00 set when other software clears them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/IReceiver.h"

namespace devio {

class VarnelDevice;

class VarnelBus : public Device,
                  public IHardwareBus,
                  public IReceiver,
                  public Producer<IHardwareBus::PlugUnplug>,
                  public Producer<IReceiver::LockingChange>,
                  public Producer<IReceiver::RegisterZeroOverwritten>,
                  public Subscriber<IReceiver::RegisterZeroOverwritten>,
                  public Subscriber<IHardwareDevice::Read>,
                  public Subscriber<IHardwareDevice::Write>,
                  public Subscriber<IDeviceManager::ActiveChanged> {
public:
    VarnelBus(const std::shared_ptr<IDeviceManager>& manager, std::shared_ptr<IHardwareDevice> hwdev,
              std::uint8_t link_protocol, unsigned slots, DeviceTiming timing = {});
    ~VarnelBus() override;

    // ---- IDevice ----
    void initDevice(std::shared_ptr<IDeviceManager> manager) override;
    // Withdraws the software-present bit this bus set.
    bool shutdown() override;

    // ---- IHardwareBus ----
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return internal_devices(); }
    // Pairings may have changed while the host slept: a device paired
    // meanwhile arrives, one unpaired or replaced leaves.
    void enumerate_after_resume() override;

    // ---- IReceiver ----
    std::vector<std::shared_ptr<IDevice>> receiver_devices() override;
    bool read_receiver_counters() override;
    bool is_two_slot_receiver() override;
    bool open_lock() override;
    bool close_lock() override;
    bool unpair(int device) override;

    // Enumerates the paired devices (fake-arrival request); empty on failure.
    std::vector<std::shared_ptr<IHardwareDevice>> internal_devices();
    // The paired device's name as the receiver knows it; empty on failure.
    std::string devname(int slot);
    bool set_software_present();
    bool mark_slot_in_register_03(int slot);
    bool enable_receiver_notifications();
    // One register request and its reply (Tavro 1.0 frame); never throws.
    bool register_command(const std::vector<Byte>& request, std::vector<Byte>& reply,
                          const std::vector<int>& matchList = {});
    // Set the bits set0..2 and clear clear0..2 of a short register, writing only a change.
    bool short_register_bit_operation(Byte reg, Byte set0, Byte set1, Byte set2, Byte clear0, Byte clear1,
                                      Byte clear2);
    // Hears the receiver's writes for the paired devices from now on.
    void subscribe_receiver_writes();

    unsigned slot_count() const { return slots_; }
    std::uint8_t link_protocol() const { return link_; }
    bool notifications_enabled() const { return notifications_enabled_.load(); }
    bool software_present() const { return software_present_.load(); }
    std::shared_ptr<VarnelDevice> device_at(int slot);

    // ---- events ----
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override;
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override;
    void onRegisterZeroOverwritten() override;
    void onActiveChanged(bool active) override;

protected:
    using Device::on_subscribe;
    bool on_subscribe(IHardwareBus::PlugUnplug* subscriber) override;
    void on_unsubscribe(IHardwareBus::PlugUnplug* subscriber) override;

private:
    std::shared_ptr<VarnelBus> self_bus();
    void start_register_zero_monitoring();
    bool subscribe_receiver_reads();
    enum class Pass { Failed, Complete, Mismatch };
    Pass enumerate_pass(int pass);
    std::vector<std::shared_ptr<IHardwareDevice>> present_devices();
    void reenumerate_on_activation();
    bool lock_command(Byte p0, Byte p1);

    // Notification rules, on the receiver's read thread.
    bool valid_device_number(Byte number) const;
    void handle_notification(const std::vector<Byte>& data, unsigned sys_error, unsigned length);
    void forward_to_device(const std::vector<Byte>& data, unsigned sys_error, unsigned length);
    void perform_arrival(int slot, std::uint16_t qid, bool connected, bool enumerating);
    void perform_removal(int slot);
    void perform_connect(int slot);
    void perform_disconnect(int slot);
    void produce_plug(bool plug, const std::shared_ptr<IHardwareDevice>& device);

    const std::uint8_t link_;
    const unsigned slots_;

    std::atomic<bool> notifications_enabled_{false};
    std::atomic<bool> enumerating_{false};
    std::atomic<bool> announcing_{false};  // an enumeration's new devices are plugged as they arrive
    std::atomic<bool> complete_{false};    // the last enumeration heard every device the receiver counted
    std::atomic<bool> software_present_{false};
    std::atomic<bool> bus_active_{true};
    std::once_flag monitoring_;
    std::atomic<int> reported_count_{0};

    std::mutex devices_lock_;
    std::vector<std::shared_ptr<VarnelDevice>> devices_;
    std::vector<Byte> counters_;

    std::mutex arrivals_lock_;
    std::map<int, int> arrivals_;

    std::mutex setup_lock_;
    bool reads_subscribed_ = false;
    bool writes_subscribed_ = false;
};

}  // namespace devio
