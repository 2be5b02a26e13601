#pragma once
// A hardware device in memory: every report written to it goes to a
// simulated device model, whose reports are delivered at once, on the
// writing thread, before write() returns. A protocol device over it sees
// each reply before it starts waiting, so what a test observes follows from
// the model's answers alone, never from timing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/Device.h"
#include "sim/DeviceModel.h"
#include "tests/support/DeviceTimings.h"

namespace devio::test {

class LoopbackHardware : public IHardwareDevice,
                         public Producer<IHardwareDevice::Read>,
                         public Producer<IHardwareDevice::Write>,
                         public Producer<IHardwareDevice::Connect>,
                         public std::enable_shared_from_this<LoopbackHardware> {
public:
    static constexpr std::uint16_t kPid = 0x00F1;

    LoopbackHardware(std::shared_ptr<sim::IDeviceModel> model, int busType)
        : model_(std::move(model)), bus_type_(busType) {}

    bool connected() override { return true; }
    bool open() override { return true; }
    void close() override {}
    bool write(std::vector<Byte> report, bool) override {
        if (away_.load()) return false;
        // Padded to the report's length, as the host writes it.
        if (!report.empty()) report.resize(std::max(report.size(), std::size_t{report[0] == 0x11 ? 20u : 7u}), 0);
        {
            std::lock_guard<std::mutex> guard(lock_);
            written_.push_back(report);
        }
        sim::DeviceActions actions;
        model_->onOutputReport(report, actions);
        for (const auto& answer : actions.reports) {
            if (!lend_reads) {
                deliver(answer.bytes);
                continue;
            }
            std::lock_guard<std::mutex> guard(lock_);
            unread_.push_back(answer.bytes);
        }
        std::function<void(const std::vector<Byte>&)> hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            hook = after_write_;
        }
        if (hook) hook(report);
        return true;
    }
    // Runs after each write has been answered (for example to take the device away).
    void after_write(std::function<void(const std::vector<Byte>&)> hook) {
        std::lock_guard<std::mutex> guard(lock_);
        after_write_ = std::move(hook);
    }
    // With lend_reads, answers wait until a thread waiting for a reply reads
    // them, as a lent read does: that thread offers each to take(); they are
    // raised only when the test, in the read thread's place, calls deliver_lent().
    bool read_while_waiting(std::chrono::steady_clock::time_point, const TakeReply& take,
                            const std::function<bool()>& done) override {
        if (!lend_reads) return false;
        while (!done()) {
            std::vector<Byte> report;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (unread_.empty()) break;
                report = std::move(unread_.front());
                unread_.erase(unread_.begin());
            }
            const bool taken = take(report);
            std::lock_guard<std::mutex> guard(lock_);
            lent_.push_back({std::move(report), taken});
        }
        return true;
    }
    // Raises the reports lent reads handed over, in the order they were read.
    void deliver_lent() {
        std::vector<Lent> lent;
        {
            std::lock_guard<std::mutex> guard(lock_);
            lent.swap(lent_);
        }
        for (const Lent& report : lent) {
            if (!report.taken) {
                deliver(report.bytes);
                continue;
            }
            Producer<IHardwareDevice::Read>::produce(
                [bytes = report.bytes](IHardwareDevice::Read* s) {
                    s->onTakenRead(bytes, static_cast<unsigned>(bytes.size()));
                },
                "LoopbackHardware::Read::onTakenRead");
        }
    }
    std::atomic<bool> lend_reads{false};
    // Away: writes fail and the device counts as not connected, as a wireless
    // device out of range.
    bool verify_connection_following_timeout() override { return !away_.load(); }
    void set_away(bool away) { away_.store(away); }
    std::shared_ptr<IHardwareBus> bus() override { return nullptr; }
    std::string path() override { return "loopback"; }
    std::uint16_t pid() override { return kPid; }
    std::string name() override { return "loopback device"; }
    int receiver_counter() override { return 0; }
    int bus_type() override { return bus_type_; }
    int device_number() override { return 0; }

    // An input report, as read from the device (or from a receiver slot). Handled under the
    // loopback's lock: a report whose handling sends requests goes to the device's onRead instead.
    void deliver(const std::vector<Byte>& report) {
        const bool fromReceiver = from_receiver_.load();
        Producer<IHardwareDevice::Read>::produce(
            [report, fromReceiver](IHardwareDevice::Read* s) {
                s->onRead(report, fromReceiver, 0, static_cast<unsigned>(report.size()));
            },
            "LoopbackHardware::Read::onRead");
    }
    // Reports delivered from now on come through a receiver: byte 1 is the slot index.
    void set_from_receiver(bool fromReceiver) { from_receiver_.store(fromReceiver); }
    void reconnect() {
        auto self = shared_from_this();
        Producer<IHardwareDevice::Connect>::produce([self](IHardwareDevice::Connect* s) { s->onConnect(self); },
                                                    "LoopbackHardware::Connect::onConnect");
    }

    std::vector<std::vector<Byte>> written() {
        std::lock_guard<std::mutex> guard(lock_);
        return written_;
    }

private:
    const std::shared_ptr<sim::IDeviceModel> model_;
    const int bus_type_;
    std::atomic<bool> from_receiver_{false};
    std::atomic<bool> away_{false};
    std::mutex lock_;
    std::vector<std::vector<Byte>> written_;
    std::vector<std::vector<Byte>> unread_;
    struct Lent {
        std::vector<Byte> bytes;
        bool taken = false;
    };
    std::vector<Lent> lent_;
    std::function<void(const std::vector<Byte>&)> after_write_;
};

// A protocol device over the loopback, set up as the device manager would
// (without a manager: swid 15, session active), its reads running.
inline std::shared_ptr<Device> loopback_device(const std::shared_ptr<LoopbackHardware>& hw, DeviceTiming timing) {
    auto device = std::make_shared<Device>(nullptr, hw, timing);
    device->initDevice(nullptr);
    device->connected();
    return device;
}

// Replies are there before the exchange waits; a request left unanswered costs one short deadline.
inline DeviceTiming loopback_timing() {
    DeviceTiming timing = fast_timing();
    timing.exchange_timeout = std::chrono::milliseconds(1);
    timing.connect_retry_delay = std::chrono::milliseconds(0);
    return timing;
}

}  // namespace devio::test
