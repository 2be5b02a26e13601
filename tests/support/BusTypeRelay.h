/*
 * Wraps another hardware device and forwards almost every call to it. The exceptions are bus_type,
 * which returns the value given at construction, and receiver_counter and device_number, which
 * always return 0. The first open that succeeds on the inner device subscribes the relay to that
 * device's Read, Write and Connect events. Incoming onRead and onWrite calls are then produced
 * again to the relay's own subscribers. The destructor drops all three subscriptions.
 */
#pragma once
// A hardware device that passes everything through to another one but
// reports another bus type: lets a real Win32Device over the simulated host
// stand for a device behind a receiver or on Bluetooth.

#include <memory>
#include <mutex>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio::test {

class BusTypeRelay : public IHardwareDevice,
                     public Producer<IHardwareDevice::Read>,
                     public Producer<IHardwareDevice::Write>,
                     public Producer<IHardwareDevice::Connect>,
                     public Subscriber<IHardwareDevice::Read>,
                     public Subscriber<IHardwareDevice::Write>,
                     public Subscriber<IHardwareDevice::Connect> {
public:
    // busType is stored unchanged and is what bus_type() reports, whatever the inner device
    // reports.
    BusTypeRelay(std::shared_ptr<IHardwareDevice> inner, int busType) : inner_(std::move(inner)), bus_type_(busType) {}
    // Unsubscribes from the inner device before the relay's members are destroyed.
    ~BusTypeRelay() override {
        Subscriber<IHardwareDevice::Read>::unsubscribe_all();
        Subscriber<IHardwareDevice::Write>::unsubscribe_all();
        Subscriber<IHardwareDevice::Connect>::unsubscribe_all();
    }

    bool connected() override { return inner_->connected(); }
    bool open() override {
        // When the inner device fails to open, open returns false without subscribing.
        if (!inner_->open()) return false;
        std::lock_guard<std::mutex> guard(lock_);
        // relaying_ is read and set under lock_, so repeated or concurrent opens subscribe only
        // once. If any subscribe fails, && stops the chain and relaying_ stays false. open then
        // returns false, and a later open runs the chain again.
        if (!relaying_) {
            relaying_ = Subscriber<IHardwareDevice::Read>::subscribe(inner_, kDeliveryImmediate, "relay") &&
                        Subscriber<IHardwareDevice::Write>::subscribe(inner_, kDeliveryImmediate, "relay") &&
                        Subscriber<IHardwareDevice::Connect>::subscribe(inner_, kDeliveryImmediate, "relay");
        }
        return relaying_;
    }
    // close leaves the subscriptions and relaying_ in place, so reopening does not subscribe
    // again.
    void close() override { inner_->close(); }
    bool write(std::vector<Byte> report, bool blocking) override { return inner_->write(std::move(report), blocking); }
    std::shared_ptr<IHardwareBus> bus() override { return inner_->bus(); }
    std::string path() override { return inner_->path(); }
    std::uint16_t pid() override { return inner_->pid(); }
    std::string name() override { return inner_->name(); }
    std::string exchange_lock_scope() override { return inner_->exchange_lock_scope(); }
    int receiver_counter() override { return 0; }
    int bus_type() override { return bus_type_; }
    int device_number() override { return 0; }
    bool verify_connection_following_timeout() override { return inner_->verify_connection_following_timeout(); }

    // [=] copies data into the lambda, and each subscriber is called with that copy.
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override {
        Producer<IHardwareDevice::Read>::produce(
            [=](IHardwareDevice::Read* s) { s->onRead(data, from_receiver, sys_error, length); }, "relay::onRead");
    }
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override {
        Producer<IHardwareDevice::Write>::produce([=](IHardwareDevice::Write* s) { s->onWrite(data, err, sys_error); },
                                                  "relay::onWrite");
    }

private:
    const std::shared_ptr<IHardwareDevice> inner_;
    const int bus_type_;
    std::mutex lock_;
    bool relaying_ = false;
};

}  // namespace devio::test
