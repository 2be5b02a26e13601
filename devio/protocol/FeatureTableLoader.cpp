/*
 * Fills the feature table shared with the device, and answers lookups from it. load_feature,
 * load_features and features() first pass through load_feature_root. It asks the root feature for
 * our software id and keeps the outcome as the table's root state, then pings, has FirmwareCheck
 * read the firmware identity and, for a device on a receiver, watches its wireless status.
 * load_feature asks the root for one feature's index. load_features reads the count from 0x0001,
 * enumerates the later indexes and marks the table complete. make_feature builds each object
 * through FeatureRegistry and stores it under its index.
 */
#include "devio/protocol/FeatureTableLoader.h"

#include "devio/base/ErrorCode.h"
#include "devio/base/ThreadError.h"
#include "devio/features/IFeature0000Root.h"
#include "devio/features/IFeature0001FeatureSet.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/log/xLog.h"
#include "devio/protocol/DeviceExchange.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/FeatureRegistry.h"
#include "devio/protocol/FirmwareCheck.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

}  // namespace

FeatureTableLoader::FeatureTableLoader(FeatureTable& table, IDevice& device, IDeviceEvents& events,
                                       DeviceExchange& exchange, FirmwareCheck& firmware, const ReplyCache& cache,
                                       Subscriber<IFeature1D4BWirelessStatus::Report>& wirelessStatus)
    : table_(table),
      device_(device),
      events_(events),
      exchange_(exchange),
      firmware_(firmware),
      cache_(cache),
      wireless_status_(wirelessStatus) {}

// Every feature object made here carries the device's weak handle. The object is put in the table
// under index, the slot the device gave it, and also returned to the caller.
std::shared_ptr<IFeature> FeatureTableLoader::make_feature(int featureId, Byte index, bool obsolete, bool hidden,
                                                           bool engineering, int version) {
    std::shared_ptr<IFeature> feature = FeatureRegistry::makeFeature(featureId, index, events_.handle());
    // Only objects that are a Feature take the enumeration flags and version; other registry
    // objects are stored without them.
    if (auto object = std::dynamic_pointer_cast<Feature>(feature)) {
        object->set_enumeration(obsolete, hidden, engineering, version);
    }
    table_.put(index, feature);
    return feature;
}

// Logs, records Failure with message in the calling thread's error record and returns false, so
// callers can write return fail_root(...).
bool FeatureTableLoader::fail_root(const char* log, const char* message) {
    xLogPrint(kTag, 2, "devio::Device::load_feature_root", "%s", log);
    set_thread_error(Failure, 0, message);
    return false;
}

bool FeatureTableLoader::load_feature_root(bool retry) {
    constexpr const char* fn = "devio::Device::load_feature_root";
    // The reset also drops a RootLoaded state, so a retry asks the device again even when the root
    // was already loaded.
    if (retry) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - retry was requested");
        table_.set_root_state(FeatureTable::RootNotTried);
    }
    // A loaded root returns at once: no ping, no identity read and no new wireless-status
    // subscription on this path.
    if (table_.root_state() == FeatureTable::RootLoaded) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - using previous true result (feature already loaded)");
        return true;
    }
    // The error record belongs to the calling thread, so NotTvr20 is set again on each call rather
    // than left from the first failure.
    if (table_.root_state() == FeatureTable::RootNotTvr20) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - using previous false result (NotTvr20)");
        set_thread_error(NotTvr20);
        return false;
    }
    xLogPrint(kTag, 2, fn, "Device::load_feature_root enter");
    if (!load_root_feature()) return false;
    xLogPrint(kTag, 2, fn, "Device::load_feature_root success, now need a ping");
    exchange_.request_ping();
    // With cached replies the identity read may be stale: check it against the device before the next exchange.
    if (!firmware_.load_fwinfo(!cache_.empty())) {
        xLogPrint(kTag, 2, fn, "load_feature_root failing (load_fwinfo failed)");
        return false;
    }
    if (device_.bus_type() == kBusTypeReceiver) subscribe_wireless_status(fn);
    xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (true, success)");
    return true;
}

// Asks the root feature for our software id; a 1.0 error means no Tavro 2.0 device, remembered until a retry.
bool FeatureTableLoader::load_root_feature() {
    constexpr const char* fn = "devio::Device::load_feature_root";
    // The root object lives at index 0, but it goes into the table only after TargetSw succeeds; a
    // failed attempt leaves the table untouched.
    std::shared_ptr<IFeature> root = FeatureRegistry::makeFeature(0x0000, 0, events_.handle());
    if (!root)
        return fail_root("Device::load_feature_root exit (false, cannot create root feature)",
                         "cannot create root feature");
    auto typed = std::dynamic_pointer_cast<IFeature0000Root>(root);
    if (!typed)
        return fail_root("Device::load_feature_root exit (false, cannot cast root feature)",
                         "load_feature_root cannot cast root feature");
    if (!typed->TargetSw(nullptr, nullptr)) {
        // Only device_error_10(1) is remembered as NotTvr20, keeping the sys value. Any other
        // error leaves the root state as it was, so the next call asks again.
        if (thread_error().err == device_error_10(1)) {
            table_.set_root_state(FeatureTable::RootNotTvr20);
            set_thread_error(NotTvr20, thread_error().sys);
            xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (false, not TVR 2.0 device)");
        } else {
            xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (false, error)");
        }
        return false;
    }
    table_.set_root_state(FeatureTable::RootLoaded);
    table_.put(0, root);
    return true;
}

// Run-loop delivery: the status arrives on the receiver's read thread and its
// handling reads the cookie, an exchange that thread may not wait for.
// A re-read table (features(), forget()) holds a new 0x1D4B object: the watch
// moves to it, or a device that comes back without our settings goes unseen.
void FeatureTableLoader::subscribe_wireless_status(const char* fn) {
    // feature<> may ask the root for the index. With no 0x1D4B the current watch, if any, is kept
    // unchanged.
    auto status = device_.feature<IFeature1D4BWirelessStatus>();
    if (!status) return;
    // Two paths call this (root load and full enumeration), so the compare and swap of
    // wireless_heard_ happens under the lock.
    std::lock_guard<std::mutex> guard(wireless_lock_);
    const auto heard = wireless_heard_.lock();
    // The same object already watched: nothing to do, so repeated calls do not subscribe twice. An
    // expired earlier object reads as empty and is not unsubscribed.
    if (heard == status) return;
    if (heard) wireless_status_.unsubscribe(heard);
    const bool subscribed = wireless_status_.subscribe(status, kDeliveryRunLoop, "Device::WirelessStatus");
    // Only a successful subscription is recorded; a failed one is tried again on the next call.
    if (subscribed) wireless_heard_ = status;
    xLogPrint(kTag, 2, fn, "Device::load_feature_root subscribing to 1d4b, ret=%d", subscribed);
}

std::shared_ptr<IFeature> FeatureTableLoader::load_feature(int featureId, bool useCache) {
    constexpr const char* fn = "devio::Device::load_feature";
    xLogPrint(kTag, 2, fn, "Device::load_feature(0x%04x)", featureId);
    // Loads the root first if needed; feature 0 is the root itself and comes straight from the
    // table.
    if (!load_feature_root(false)) return nullptr;
    if (featureId == 0) return table_.at(0);
    auto root = std::dynamic_pointer_cast<IFeature0000Root>(table_.at(0));
    if (!root) {
        set_thread_error(Failure, 0, "load_feature cannot cast root feature");
        return nullptr;
    }
    int index = 0;
    bool obsolete = false, hidden = false, engineering = false;
    int version = 0;
    if (!root->GetFeature(featureId, &index, &obsolete, &hidden, &engineering, &version, useCache)) return nullptr;
    // Index 0 is the root's own slot, so a nonzero featureId answered with index 0 means the
    // device lacks it. For example, GetFeature(0x1D4B) giving 0 ends with FeatureNotSupported.
    if (index == 0) {
        set_thread_error(FeatureNotSupported);
        return nullptr;
    }
    return make_feature(featureId, static_cast<Byte>(index), obsolete, hidden, engineering, version);
}

std::shared_ptr<IFeature> FeatureTableLoader::feature_by_id(int featureId) {
    xLogPrint(kTag, 2, "devio::Device::feature_by_id", "Device::feature_by_id(0x%04x)", featureId);
    // Found in the table: no exchange, and the root is not consulted. A complete table makes
    // absence final; otherwise the root is asked, and the reply cache may answer.
    if (auto found = table_.find(featureId)) return found;
    if (table_.all_loaded()) {
        set_thread_error(FeatureNotSupported);
        return nullptr;
    }
    return load_feature(featureId, true);
}

bool FeatureTableLoader::load_features() {
    constexpr const char* fn = "devio::Device::load_features";
    xLogPrint(kTag, 2, fn, "Device::load_features()");
    if (!load_feature_root(false)) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (load_feature_root fail)");
        return false;
    }
    if (table_.all_loaded()) {
        xLogPrint(kTag, 2, fn, "Device::load_features success (all_features_loaded)");
        return true;
    }
    // The feature set comes through feature_by_id, so it is itself asked of the root when not yet
    // in the table.
    auto set = std::dynamic_pointer_cast<IFeature0001FeatureSet>(feature_by_id(IFeature0001FeatureSet::kFeatureId));
    if (!set) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (no IFeature0001FeatureSet)");
        return false;
    }
    int count = 0;
    if (!set->GetCount(&count)) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (no featureSet->GetCount)");
        return false;
    }
    // A failed enumeration keeps the objects already made but leaves all_loaded unset, so
    // feature_by_id still falls back to the root.
    if (!enumerate(*set, count)) return false;
    table_.set_all_loaded(true);
    // Enumeration can put a new 0x1D4B object in the table, so the watch is moved to it here.
    if (device_.bus_type() == kBusTypeReceiver) subscribe_wireless_status(fn);
    xLogPrint(kTag, 2, fn, "Device::load_features success (%d features)", count);
    return true;
}

// Indexes 0 and 1 (root and feature set) are in the table already.
bool FeatureTableLoader::enumerate(IFeature0001FeatureSet& set, int count) {
    // The loop runs to count inclusive. For example, count 5 reads indexes 2, 3, 4 and 5: four
    // GetFeatureID requests.
    for (int i = 2; i <= count; ++i) {
        int id = 0, version = 0;
        bool engineering = false, hidden = false, obsolete = false;
        if (!set.GetFeatureID(i, &id, &engineering, &hidden, &obsolete, &version)) {
            xLogPrint(kTag, 2, "devio::Device::load_features",
                      "Device::load_features fail (no featureSet->GetFeatureID %d)", i);
            return false;
        }
        // The object is stored under index i whatever the registry made of the id.
        make_feature(id, static_cast<Byte>(i), obsolete, hidden, engineering, version);
    }
    return true;
}

std::vector<std::shared_ptr<IFeature>> FeatureTableLoader::features() {
    xLogPrint(kTag, 2, "devio::Device::features", "Device::features");
    // A failure returns an empty vector and leaves its reason in the thread's error record.
    if (!load_features()) return {};
    std::vector<std::shared_ptr<IFeature>> list = table_.list();
    // An empty but successful list clears the error record, so a stale earlier error is not read
    // as this call's reason.
    if (list.empty()) ThreadError::clear();
    return list;
}

}  // namespace devio
