/*
 * Implements the base feature. Requests are built from the feature's index, the function and the
 * device's current swid, then sent through the device the feature holds only weakly. A reply is
 * checked against the index and the function/swid byte before its params reach the caller. Reports
 * go first to subscribers, then to the virtual handlers. The configured and pending flags are
 * cached, so the device is asked again only after the device side clears them.
 */
#include "devio/protocol/Feature.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/TavroMessage.h"

namespace devio {

namespace {
constexpr const char* kTag = "Feature";
}

Feature::Feature(int featureId, Byte index, std::weak_ptr<IDevice> device)
    : feature_id_(featureId), index_(index), device_(std::move(device)) {}

// Valid only while a shared_ptr owns this object, as the registry's make_shared creators provide.
std::shared_ptr<IFeature> Feature::self() { return shared_from_this(); }

bool Feature::sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) {
    std::shared_ptr<IDevice> dev = device();
    // The device is held weakly: once it is gone, every send fails here with DeviceRemoved as the
    // thread error.
    if (!dev) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    return dev->sendCommand(TavroMessage::request(index_, function, dev->swid(), params), false);
}

bool Feature::sendFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                                 bool useCache) {
    return exchange(function, params, reply, useCache, {});
}

bool Feature::sendFeatureCommandMatching(int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                                         bool useCache, std::vector<int> matchPositions) {
    return exchange(function, params, reply, useCache, matchPositions);
}

bool Feature::exchange(int function, const std::vector<Byte>& params, std::vector<Byte>& reply, bool useCache,
                       const std::vector<int>& matchPositions) {
    std::shared_ptr<IDevice> dev = device();
    if (!dev) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    const std::vector<Byte> request = TavroMessage::request(index_, function, dev->swid(), params);
    std::vector<Byte> response;
    // Cache mode 1 or 0 follows useCache; on failure reply is left untouched and false is
    // returned.
    if (!dev->sendSynchronousCommand(request, response, useCache ? 1 : 0, matchPositions)) return false;
    // A shorter response could lack the index and function/swid bytes read below.
    if (response.size() < TavroMessage::kShortLength) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // The device may have switched its swid during the exchange: compare with the current one.
    const auto expected = static_cast<Byte>(((function & 0x0F) << 4) | (dev->swid() & 0x0F));
    // Byte 3 packs the function in the high nibble and the swid in the low, so function 1 with
    // swid 3 expects 0x13.
    if (response[2] != index_ || response[3] != expected) {
        xLogPrint(kTag, 1, "devio::Feature::sendFeatureCommand", "response does not match command");
        set_thread_error(Failure, 0, "response does not match command");
        return false;
    }
    // Only the params are handed back, and reply is written only on this successful path.
    reply = TavroMessage::params_of(response);
    return true;
}

bool Feature::write_pending_changes(bool /*deviceConfigured*/) { return true; }

void Feature::handleFeatureReport(int /*function*/, const std::vector<Byte>& /*params*/) {}

void Feature::handleUnexpectedResponse(unsigned /*function*/, unsigned /*swid*/,
                                       const std::vector<Byte>& /*params*/) {}

void Feature::onFeatureReport(int function, const std::vector<Byte>& params) {
    // The closure captures function and params by value, so it does not refer to the caller's
    // vector.
    produce([function, params](IFeature::FeatureReport* s) { s->onFeatureReport(function, params); },
            "Feature::FeatureReport::onFeatureReport");
    // The subclass handler always runs after the subscribers.
    handleFeatureReport(function, params);
}

void Feature::onUnexpectedResponse(unsigned function, unsigned swid, const std::vector<Byte>& params) {
    produce([function, swid, params](IFeature::FeatureReport* s) { s->onUnexpectedResponse(function, swid, params); },
            "Feature::FeatureReport::onUnexpectedResponse");
    handleUnexpectedResponse(function, swid, params);
}

bool Feature::set_configured() {
    // Once configured, the device is not asked again until clear_configured.
    if (configured_.load()) return true;
    std::shared_ptr<IDevice> dev = device();
    if (!dev) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    // Only a device that took our cookie is configured: after a failure (the
    // device away, say) the next setting asks it again.
    const bool result = dev->set_configured(self());
    if (result) configured_.store(true);
    return result;
}

bool Feature::set_pending() {
    // While the device side writes pending changes, a new pending mark is refused with
    // ConfigurationPending.
    if (writing_pending_.load()) {
        set_thread_error(ConfigurationPending);
        return false;
    }
    if (pending_.load()) return true;
    std::shared_ptr<IDevice> dev = device();
    if (!dev) {
        set_thread_error(DeviceRemoved);
        return false;
    }
    const bool result = dev->set_pending(self());
    // pending_ is set whatever the device returned, so later calls return true without asking
    // until clear_pending.
    pending_.store(true);
    return result;
}

void Feature::set_enumeration(bool obsolete, bool hidden, bool engineering, int version) {
    // Set by the device side at enumeration; the getters read these atomics without a lock.
    obsolete_.store(obsolete);
    hidden_.store(hidden);
    engineering_.store(engineering);
    version_.store(version);
}

}  // namespace devio
