/*
 * Routes each hardware input report on the read thread: onRead marks the device as heard, rewrites
 * and classifies the report through place, and hands it to a feature, to the waiting exchange or
 * to the foreign-swid bookkeeping before raising it to IDeviceEvents. Classification runs before
 * the connection check, so the exchange can be completed while the session is inactive; features
 * are called only when notify_feature or classify_foreign sees the connection active. onTakenRead
 * skips classification, and onWrite only forwards write results. The time of the last report has
 * its own mutex because other threads read it.
 */
#include "devio/protocol/ReportRouter.h"

#include "devio/log/xLog.h"
#include "devio/protocol/DeviceConnection.h"
#include "devio/protocol/DeviceExchange.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/TavroMessage.h"

namespace devio {

namespace {

// Every log line of this file goes under the Device's tag and onRead's function name, so router
// output appears among the device's own lines.
constexpr const char* kTag = "Device";
constexpr const char* kFn = "devio::Device::onRead";

}  // namespace

ReportRouter::ReportRouter(const FeatureTable& table, DeviceExchange& exchange, const DeviceConnection& connection,
                           IDeviceEvents& events)
    : table_(table), exchange_(exchange), connection_(connection), events_(events) {}

// Unsubscribing here keeps the hardware device from calling into a router that is being destroyed.
ReportRouter::~ReportRouter() { detach(); }

void ReportRouter::detach() {
    Subscriber<IHardwareDevice::Read>::unsubscribe_all();
    Subscriber<IHardwareDevice::Write>::unsubscribe_all();
}

// The order matters: note_report and classify run before the active check, so a waiting exchange
// is completed and the swid bookkeeping is updated even while the session is inactive; only
// raising to subscribers is skipped then. data is taken by value because classify may rewrite byte
// 1.
void ReportRouter::onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) {
    // Nothing more can come: a waiting exchange need not sit out its time-out.
    if (data.empty() && sys_error == kReadErrorDeviceNotConnected) exchange_.device_left();
    note_report();
    const IDevice::ReportType type = classify(data, from_receiver);
    // An inactive session has still had its report classified above; only the subscribers are left
    // out.
    if (!connection_.active()) return;
    events_.raise_report(data, sys_error, length, type);
}

// The exchange already matched this reply on the waiting thread, so it is neither classified nor
// offered again, and its sys_error is raised as 0.
void ReportRouter::onTakenRead(std::vector<Byte> data, unsigned length) {
    note_report();
    xLogPrint(kTag, 4, kFn, "Report is a Tavro command response (taken by the exchange that waited for it)");
    if (!connection_.active()) return;
    events_.raise_report(data, 0, length, IDevice::CommandResponse);
}

void ReportRouter::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    if (!connection_.active()) return;
    events_.raise_write_report(data, err, sys_error);
}

// Any report, even one nobody takes, shows that the device is there.
void ReportRouter::note_report() {
    {
        std::lock_guard<std::mutex> guard(report_time_lock_);
        last_report_ = std::chrono::steady_clock::now();
    }
    // Called after the lock's scope ends, so the exchange's own work never runs while
    // report_time_lock_ is held.
    exchange_.heard_from_device();
}

// Returns a default-constructed time point, the clock's epoch, until the first report has arrived.
std::chrono::steady_clock::time_point ReportRouter::last_report_time() const {
    std::lock_guard<std::mutex> guard(report_time_lock_);
    return last_report_;
}

std::shared_ptr<Feature> ReportRouter::feature_at(Byte index) const {
    return std::dynamic_pointer_cast<Feature>(table_.at(index));
}

// The checks run in a fixed order and the first that applies wins. Example: a 7-byte report with
// byte 2 = 0x41 is a Tavro10Notification whatever byte 1 holds, because the sub-id is tested
// before the index; with byte 1 = 0x03 and another sub-id it is OtherIndex. With an empty table, a
// byte 2 of 0x01 to 0x7F gives Tavro10Unknown, so only 0x00 or a value above 0x7F can stay
// MaybeReply.
ReportRouter::Place ReportRouter::place(const FeatureTable& table, const std::vector<Byte>& data) {
    if (data.size() < TavroMessage::kShortLength) return Place::TooShort;
    if (TavroMessage::is_10_notification(data[2])) return Place::Tavro10Notification;
    // Byte 1 must address the device directly (0xFF) or be 0x00; a report with any other index is
    // not handled here.
    if (data[1] != TavroMessage::kDirectIndex && data[1] != 0x00) return Place::OtherIndex;
    if (!table.empty()) {
        // Notifications carry swid 0 and the index of a feature in the table.
        if (TavroMessage::swid_of(data) == 0 && std::dynamic_pointer_cast<Feature>(table.at(data[2]))) {
            return Place::FeatureNotification;
        }
    } else if (data[2] >= 0x01 && data[2] <= 0x7F) {
        return Place::Tavro10Unknown;
    }
    return Place::MaybeReply;
}

IDevice::ReportType ReportRouter::classify(std::vector<Byte>& data, bool from_receiver) {
    // The receiver's slot index stands for the device itself from here on.
    if (from_receiver && data.size() >= TavroMessage::kShortLength) data[1] = TavroMessage::kDirectIndex;
    switch (place(table_, data)) {
    case Place::TooShort:
        xLogPrint(kTag, 1, kFn, "Not processing short read report of %d bytes", static_cast<int>(data.size()));
        return IDevice::Unhandled;
    case Place::Tavro10Notification:
        xLogPrint(kTag, 4, kFn, "Report is a Tavro 1.0 notification");
        return IDevice::Notification;
    case Place::OtherIndex:
        return IDevice::Unhandled;
    case Place::FeatureNotification:
        notify_feature(data);
        return IDevice::Notification;
    case Place::Tavro10Unknown:
        xLogPrint(kTag, 4, kFn,
                  "Report is a Tavro 1.0 notification or a Tavro 2.0 response/event for an unknown feature");
        return IDevice::Unhandled;
    case Place::MaybeReply:
        break;
    }
    // Only a MaybeReply reaches the exchange. If the exchange declines it and no feature table
    // exists, it counts as another program's 1.0 reply.
    if (offer_to_exchange(data)) return IDevice::CommandResponse;
    if (table_.empty()) {
        xLogPrint(kTag, 4, kFn, "Report is an unexpected Tavro 1.0 command response, ignoring");
        return IDevice::OtherSoftwareResponse;
    }
    return classify_foreign(data);
}

void ReportRouter::notify_feature(const std::vector<Byte>& data) {
    // place found a Feature at this index, but the table is looked up again here, so a null result
    // just returns without raising anything.
    std::shared_ptr<Feature> feature = feature_at(data[2]);
    if (!feature) return;
    xLogPrint(kTag, 4, kFn, "Report is a Tavro 2.0 notification");
    if (connection_.active()) feature->onFeatureReport(TavroMessage::function_of(data), TavroMessage::params_of(data));
}

// Maps each Offer to whether the report is now consumed as a command response: Response,
// ErrorResponse and Stale complete the exchange, while having no waiter, having no request and the
// two mismatch cases let decoding go on to classify_foreign.
bool ReportRouter::offer_to_exchange(const std::vector<Byte>& data) {
    switch (exchange_.offer(data)) {
    case PendingExchange::Offer::NotWaiting: xLogPrint(kTag, 4, kFn, "No command in progress"); return false;
    case PendingExchange::Offer::NoRequest: xLogPrint(kTag, 4, kFn, "Command in progress, size is %d", 0); return false;
    case PendingExchange::Offer::ErrorResponse:
        xLogPrint(kTag, 4, kFn, "Report is a Tavro error response");
        return true;
    case PendingExchange::Offer::Response: xLogPrint(kTag, 4, kFn, "Report is a Tavro command response"); return true;
    case PendingExchange::Offer::Stale:
        xLogPrint(kTag, 2, kFn, "Response matches previous command. Activating brb workaround.");
        return true;
    case PendingExchange::Offer::HeaderMismatch:
        xLogPrint(kTag, 4, kFn,
                  "Response with mismatched header does not complete our pending command. Continuing decoding... (!)");
        return false;
    case PendingExchange::Offer::PayloadMismatch:
        xLogPrint(kTag, 4, kFn,
                  "Response with mismatched payload does not complete our pending command. Continuing decoding...");
        return false;
    }
    return false;
}

// Reached only by a MaybeReply that the exchange declined while the feature table is not empty.
// Example: a report 10 FF 00 1s 00 00 00 has index 0, function 1 and byte 6 = 0, so it is ignored
// as another program's protocol check before any swid bookkeeping.
IDevice::ReportType ReportRouter::classify_foreign(const std::vector<Byte>& data) {
    const int s = TavroMessage::swid_of(data);
    const int f = TavroMessage::function_of(data);
    if (data[2] == 0 && f == 1 && data[6] == 0) {
        xLogPrint(kTag, 4, kFn, "Report is a protocol check response from other SW using swid 0x%x, ignoring", s);
        return IDevice::OtherSoftwareResponse;
    }
    xLogPrint(kTag, 4, kFn, "Report is a feature response from other SW using swid 0x%x", s);
    // A reply under our own swid that the exchange did not take shows that another program uses
    // the same swid, so the exchange is told to pick a new one.
    if (s == exchange_.swid()) {
        xLogPrint(kTag, 4, kFn,
                  "Report is an unexpected command response with our swid 0x%x, so we will switch our swid", s);
        exchange_.swid_taken();
    }
    // Recorded for every foreign reply, including one that carried our own swid.
    exchange_.note_foreign_swid(s);
    std::shared_ptr<Feature> feature = feature_at(data[2]);
    if (!feature) {
        // Notifications carry swid 0, so an unknown index with swid 0 is logged as a notification
        // and any other swid as a reply.
        if (s != 0) {
            xLogPrint(kTag, 4, kFn,
                      "Report is a response to an unknown feature index %02x from other SW using swid 0x%x, ignoring",
                      data[2], s);
        } else {
            xLogPrint(kTag, 4, kFn, "Report is a notif from an unknown feature at index %02x, ignoring", data[2]);
        }
    } else if (connection_.active()) {
        feature->onUnexpectedResponse(static_cast<unsigned>(f), static_cast<unsigned>(s),
                                      TavroMessage::params_of(data));
    }
    return IDevice::OtherSoftwareResponse;
}

}  // namespace devio
