#pragma once
// One HID node of the host. Decides whether it speaks this maker's protocol
// (vendor id, vendor usage page, report shape), opens it, runs one read
// thread that turns input reports into Read events, writes output reports
// under the right report id with a bounded wait, and notices when the device
// is gone. A node that carries several vendor collections (as a hidraw node
// does) is one device: each accepted collection adds its report ids, and when
// they cover every report kind of the device it needs no combiner.
// The name is a role, a HID node of the host: the code is host-neutral over IHidHost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/HidReportIdMap.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/hardware/ReadLease.h"
#include "devio/platform/HidHost.h"

namespace devio {

class Win32Bus;

class Win32Device : public IHardwareDevice,
                    public Producer<IHardwareDevice::Write>,
                    public Producer<IHardwareDevice::Read>,
                    public Producer<IHardwareDevice::Connect>,
                    public std::enable_shared_from_this<Win32Device> {
public:
    static constexpr std::chrono::milliseconds kWriteTimeout{10000};
    static constexpr std::chrono::milliseconds kLentReadSlice{20};

    static std::shared_ptr<Win32Device> create(std::weak_ptr<Win32Bus> bus, std::shared_ptr<IHidHost> host,
                                               std::string path, std::uint32_t instance);

    Win32Device(std::weak_ptr<Win32Bus> bus, std::shared_ptr<IHidHost> host, std::string path,
                std::uint32_t instance);
    ~Win32Device() override;
    Win32Device(const Win32Device&) = delete;
    Win32Device& operator=(const Win32Device&) = delete;

    bool connected() override { return true; }
    bool open() override;
    void close() override;
    bool write(std::vector<Byte> report, bool blocking) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return path_; }
    std::uint16_t pid() override { return product_id_; }
    std::string name() override { return product_name_; }
    int receiver_counter() override { return 0; }
    int bus_type() override { return kBusTypeHost; }
    int device_number() override { return 0; }
    bool verify_connection_following_timeout() override;
    std::string group_key() override;
    int collection_bit() override { return collection_bit_; }
    int collection_mask() override { return collection_mask_; }
    int report_length() override { return report_length_; }
    bool read_while_waiting(std::chrono::steady_clock::time_point deadline, const TakeReply& take,
                            const std::function<bool()>& done) override;
    bool on_read_thread() override;
    std::string exchange_lock_scope() override { return host_ ? host_->lockScope() : std::string(); }

    std::uint16_t vid() const { return vendor_id_; }
    std::uint16_t usage_page() const { return usage_page_; }
    std::uint16_t usage() const { return usage_; }
    std::string parent_instance() const { return parent_instance_; }
    const HidReportIdMap& report_ids() const { return report_ids_; }
    bool is_open() const;
    bool removed() const { return removed_.load(); }
    bool read_thread_running() const;
    void set_write_timeout(std::chrono::milliseconds timeout) { write_timeout_ = timeout; }

protected:
    bool on_subscribe(IHardwareDevice::Read* subscriber) override;

private:
    // What the read thread shares with the device; it outlives a device
    // destroyed on its own read thread.
    struct ReadState {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        std::thread::id thread_id;
        std::atomic<bool> running{false};
        std::atomic<bool> ended{false};
        std::atomic<bool> destructed{false};
        ReadLease lease;
    };
    struct ReadContext {
        std::weak_ptr<Win32Device> device;
        std::shared_ptr<ReadState> state;
        std::shared_ptr<IHidHandle> handle;
        std::string path;
        std::uint16_t product_id = 0;
        std::size_t length = 0;
    };

    bool validate(const std::shared_ptr<IHidHandle>& handle);
    bool resolve_ids_from_path();
    // Another maker's node, told by the host without opening it: refused
    // as validate would refuse it once opened, and never opened.
    bool otherMakersNode();
    bool accept_collections(const HidCapsResult& caps);
    void find_parent_instance();
    bool fail_open(ErrorCode err, std::uint32_t sys, const char* str, const char* log_text);
    void start_read_thread();
    void stop_read_thread();
    static void read_thread(ReadContext context);
    // Runs the read thread's turns until it stops.
    static void read_loop(ReadContext& context);
    // Raises the reports a lent read handed over; false once the device is gone.
    static bool deliver_handed(ReadContext& context, std::vector<ReadLease::LentReport>& handed);
    // The trace line of a report, written by the thread that read it.
    void trace_read(const HidReadResult& result) const;
    // Raises one read result to the subscribers, on the read thread.
    void deliver(HidReadResult result, std::size_t length, bool taken);
    static void on_disconnected(const std::shared_ptr<Win32Device>& self, const ReadContext& context,
                                HostError error);
    void produce_write(std::vector<Byte> data, ErrorCode err, unsigned sys);

    const std::weak_ptr<Win32Bus> bus_;
    const std::shared_ptr<IHidHost> host_;
    const std::string path_;
    const std::uint32_t instance_;

    std::atomic<bool> read_wanted_{false};
    std::string parent_instance_;
    std::string product_name_;
    std::chrono::milliseconds write_timeout_ = kWriteTimeout;
    std::uint16_t vendor_id_ = 0;
    std::uint16_t product_id_ = 0;
    std::uint16_t version_ = 0;
    std::uint16_t report_length_ = 0;
    std::uint16_t usage_ = 0;
    std::uint16_t usage_page_ = 0;
    int collection_bit_ = 0;
    int collection_mask_ = 0;
    HidReportIdMap report_ids_;
    bool validated_ = false;

    // Guards the open handle and its registration; never held while waiting
    // for the read thread or for a write.
    mutable std::mutex handle_mutex_;
    std::shared_ptr<IHidHandle> handle_;
    HidNotificationId notification_ = 0;

    mutable std::mutex thread_mutex_;
    std::thread read_thread_;
    std::shared_ptr<ReadState> read_state_;

    std::atomic<bool> destructed_{false};
    std::atomic<bool> removed_{false};
};

}  // namespace devio
