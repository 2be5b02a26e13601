#pragma once
// Every input report of a protocol device passes here on the read thread:
// it is classified (reply to our exchange, notification of a feature, reply
// to another program, or none of these), handed to whoever it belongs to,
// and raised to the device's report subscribers while the session is active.
// A reply the waiting thread already took comes as onTakenRead: it is raised
// as a command response and not offered to the exchange again.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/FeatureTable.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IDeviceEvents.h"

namespace devio {

class DeviceConnection;
class DeviceExchange;
class Feature;

class ReportRouter : public Subscriber<IHardwareDevice::Read>, public Subscriber<IHardwareDevice::Write> {
public:
    ReportRouter(const FeatureTable& table, DeviceExchange& exchange, const DeviceConnection& connection,
                 IDeviceEvents& events);
    ~ReportRouter() override;
    ReportRouter(const ReportRouter&) = delete;
    ReportRouter& operator=(const ReportRouter&) = delete;

    // Leaves the hardware device; no report is routed once this returns.
    void detach();

    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override;
    void onTakenRead(std::vector<Byte> data, unsigned length) override;
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override;

    std::chrono::steady_clock::time_point last_report_time() const;

    // Where a report belongs before any exchange is asked: only a MaybeReply
    // may complete the exchange that waits.
    enum class Place { TooShort, Tavro10Notification, OtherIndex, FeatureNotification, Tavro10Unknown, MaybeReply };
    static Place place(const FeatureTable& table, const std::vector<Byte>& data);

private:
    void note_report();
    IDevice::ReportType classify(std::vector<Byte>& data, bool from_receiver);
    void notify_feature(const std::vector<Byte>& data);
    bool offer_to_exchange(const std::vector<Byte>& data);
    IDevice::ReportType classify_foreign(const std::vector<Byte>& data);
    std::shared_ptr<Feature> feature_at(Byte index) const;

    const FeatureTable& table_;
    DeviceExchange& exchange_;
    const DeviceConnection& connection_;
    IDeviceEvents& events_;

    mutable std::mutex report_time_lock_;
    std::chrono::steady_clock::time_point last_report_{};
};

}  // namespace devio
