#pragma once
// One physical device made of several hardware devices (pieces), one per
// report kind. Writes go through the first piece whose reports are long
// enough; reads and write reports of every piece pass through at once.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio {

class CombinerBus;

class CombinerDevice : public IHardwareDevice,
                       public Subscriber<IHardwareDevice::Read>,
                       public Subscriber<IHardwareDevice::Write>,
                       public Producer<IHardwareDevice::Connect>,
                       public Producer<IHardwareDevice::Read>,
                       public Producer<IHardwareDevice::Write>,
                       public std::enable_shared_from_this<CombinerDevice> {
public:
    static std::shared_ptr<CombinerDevice> create(std::weak_ptr<CombinerBus> bus,
                                                  std::shared_ptr<IHardwareDevice> first_piece);

    CombinerDevice(std::weak_ptr<CombinerBus> bus, std::shared_ptr<IHardwareDevice> first_piece);
    ~CombinerDevice() override;
    CombinerDevice(const CombinerDevice&) = delete;
    CombinerDevice& operator=(const CombinerDevice&) = delete;

    // Every report kind of the mask has its piece.
    bool whole();
    // False when a needed subscription to the piece failed.
    bool add_piece(std::shared_ptr<IHardwareDevice> piece);
    // Closes and drops the piece with the same path; true when none is left.
    bool remove_piece(const std::shared_ptr<IHardwareDevice>& piece);
    std::vector<std::shared_ptr<IHardwareDevice>> pieces();

    bool connected() override { return true; }
    bool open() override;
    void close() override;
    bool write(std::vector<Byte> report, bool blocking) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return path_; }
    std::uint16_t pid() override { return product_id_; }
    std::string name() override { return name_; }
    std::string exchange_lock_scope() override { return lock_scope_; }
    // On the read thread of any piece: reads of every piece pass through.
    bool on_read_thread() override;
    int receiver_counter() override { return 0; }
    int bus_type() override { return kBusTypeHost; }
    int device_number() override { return 0; }
    bool verify_connection_following_timeout() override;

    // Events of the pieces.
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override;
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override;

protected:
    bool on_subscribe(IHardwareDevice::Read* subscriber) override;
    void on_unsubscribe(IHardwareDevice::Read* subscriber) override;
    bool on_subscribe(IHardwareDevice::Write* subscriber) override;
    void on_unsubscribe(IHardwareDevice::Write* subscriber) override;

private:
    using Pieces = std::map<int, std::shared_ptr<IHardwareDevice>>;
    Pieces copy_pieces();

    const std::weak_ptr<CombinerBus> bus_;
    const std::string path_;
    const std::uint16_t product_id_;
    const std::string name_;
    const int mask_;
    const std::string lock_scope_;

    // Guards the subscriptions to pieces and the two flags. Taken before
    // pieces_mutex_, never while a piece writes.
    std::recursive_mutex subscriptions_mutex_;
    bool reading_ = false;
    bool logging_writes_ = false;

    std::mutex pieces_mutex_;
    Pieces pieces_;
};

}  // namespace devio
