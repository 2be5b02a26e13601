/*
 * Keeps the host's claim on a device's configuration through a 16-bit cookie held in the device's
 * IFeature0020ConfigChange feature. set_configured picks and writes a fresh cookie that differs
 * from the last foreign one seen, and set_pending queues features whose changes are replayed on
 * the next connect. On connect, settle_connection compares the device's cookie with ours and
 * replays pending changes. It then writes the cookie as the mark of a complete configuration, or
 * drops the configured features when the claim is lost. deactivate, shutdown and forget release
 * the claim; configured_ and pending_ are guarded by lock_, while the cookies and flags are
 * atomics.
 */
#include "devio/protocol/ConfigurationOwner.h"

#include <algorithm>

#include "devio/base/ThreadError.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/features/IFeature0020ConfigChange.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/Feature.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

// The numeric code of the calling thread's last error, for log lines.
int last_error() { return static_cast<int>(thread_error().err); }

}  // namespace

ConfigurationOwner::ConfigurationOwner(Device& device) : device_(device) {}

bool ConfigurationOwner::is_configured() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !configured_.empty();
}

bool ConfigurationOwner::has_pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !pending_.empty();
}

bool ConfigurationOwner::set_pending(std::shared_ptr<IFeature> feature) {
    // During shutdown, new pending changes are dropped and reported as success.
    if (shutting_down_.load()) return true;
    // Only the first pending feature behind a receiver tells the receiver. The software-present
    // bit is set at most once, through the exchange, before the slot is marked.
    if (behind_receiver() && !has_pending()) {
        if (!receiver_told_.exchange(true) && !device_.hardware()->set_software_present()) return false;
        if (!device_.hardware()->mark_slot_in_register_03()) return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(std::move(feature));
    return true;
}

bool ConfigurationOwner::behind_receiver() const { return device_.bus_type() == kBusTypeReceiver; }

bool ConfigurationOwner::set_configured(std::shared_ptr<IFeature> feature) {
    constexpr const char* fn = "devio::Device::set_configured";
    if (shutting_down_.load()) return true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // When something is already configured, the cookie is already ours, so the feature is only
        // added.
        if (!configured_.empty()) {
            configured_.push_back(std::move(feature));
            unowned_but_dirty_.store(false);
            return true;
        }
    }
    if (behind_receiver()) {
        receiver_told_.store(true);
        if (!device_.hardware()->set_software_present()) return false;
    }
    // A cookie left by another owner is remembered and cleared first; the new cookie is then
    // chosen to differ from it.
    if (auto change = device_.feature<IFeature0020ConfigChange>()) {
        unsigned short existing = 0;
        if (!change->GetCookie(&existing)) return false;
        xLogPrint(kTag, 2, fn, "set_configured read existing cookie from device: 0x%04x", existing);
        if (existing != 0) {
            xLogPrint(kTag, 2, fn, "set_configured is writing 0 cookie to 0x0020 feature to reset device");
            old_cookie_.store(existing);
            if (!change->SetCookie(0)) return false;
        }
        const std::uint16_t picked = pick_cookie();
        cookie_.store(picked);
        xLogPrint(kTag, 2, fn, "set_configured picked a new cookie 0x%04x", picked);
        // With changes pending, the new cookie is written only by replay_pending after those
        // changes land, so the device does not carry our cookie with an incomplete configuration.
        if (has_pending()) {
            xLogPrint(kTag, 2, fn, "set_configured delaying writing of new cookie because we are processing a pending change");
        } else {
            xLogPrint(kTag, 2, fn, "set_configured is writing new cookie to 0x0020 feature");
            if (!change->SetCookie(picked)) return false;
        }
    }
    xLogPrint(kTag, 2, fn, "-api- set_configured produuing onConfigChange");
    // The change is raised before the feature joins configured_.
    device_.raise_config_change();
    std::lock_guard<std::mutex> guard(lock_);
    configured_.push_back(std::move(feature));
    unowned_but_dirty_.store(false);
    return true;
}

// Shifts by one any draw at or above the old cookie, so the result never equals it. With old
// cookie 0x1234, a draw of 0x1234 gives 0x1235, while 0x1233 stays 0x1233.
std::uint16_t ConfigurationOwner::pick_cookie() {
    int value = device_.random(1, 0xFFFE);
    if (value >= old_cookie_.load()) ++value;
    return static_cast<std::uint16_t>(value);
}

ConfigurationOwner::Check ConfigurationOwner::read_cookie(const char* fn) {
    auto change = device_.feature<IFeature0020ConfigChange>();
    if (!change) {
        // A disconnect is kept apart from a genuine loss so the caller can withhold the connect
        // report.
        if (thread_error().err == NotConnected) return Check::NotConnected;
        xLogPrint(kTag, 2, fn, "onConnect: losing configuration because no 0x0020 feature present");
        return Check::Lost;
    }
    xLogPrint(kTag, 2, fn, "OnConnect is reading cookie");
    unsigned short value = 0;
    if (!change->GetCookie(&value)) {
        if (thread_error().err == NotConnected) return Check::NotConnected;
        xLogPrint(kTag, 2, fn, "onConnect: could not read cookie, err=%d", last_error());
        xLogPrint(kTag, 2, fn, "onConnect: losing configuration because could not get cookie");
        return Check::Lost;
    }
    xLogPrint(kTag, 2, fn, "OnConnect: read cookie %04x", value);
    if (value == cookie_.load()) {
        xLogPrint(kTag, 2, fn, "onConnect: cookie matched");
        return Check::Matched;
    }
    xLogPrint(kTag, 2, fn, "onConnect: losing configuration because cookie did not match");
    // A foreign cookie is remembered so the next pick_cookie avoids it; zero is not stored.
    if (value != 0) old_cookie_.store(value);
    return Check::Mismatch;
}

// Returns nullopt when the device went away and the connect should not be reported; otherwise it
// returns whether a configuration is still in effect.
std::optional<bool> ConfigurationOwner::settle_connection() {
    constexpr const char* fn = "devio::Device::onConnect";
    bool configured = is_configured();
    bool lost = false;
    bool mismatch = false;
    bool deviceConfigured = true;
    // A failed firmware check drops the configured view for this connect without marking features
    // lost.
    if (!device_.do_fwcheck()) {
        if (thread_error().err == NotConnected) {
            xLogPrint(kTag, 2, fn, "Not reporting connect due to NotConnected");
            return std::nullopt;
        }
        xLogPrint(kTag, 2, fn, "onConnect: fw check failed, err=%d", last_error());
        ThreadError::clear();
        configured = false;
        deviceConfigured = false;
        xLogPrint(kTag, 2, fn, "onConnect: device not configured");
    } else if (!configured || cookie_.load() == 0) {
        xLogPrint(kTag, 2, fn, "onConnect: device not configured");
        deviceConfigured = false;
        // Being configured with no cookie counts as lost; not being configured at all does not.
        lost = configured;
    } else {
        switch (read_cookie(fn)) {
        case Check::NotConnected:
            xLogPrint(kTag, 2, fn, "Not reporting connect due to NotConnected");
            return std::nullopt;
        case Check::Lost: lost = true; break;
        case Check::Mismatch: lost = mismatch = true; break;
        case Check::Matched: break;
        }
    }
    // Pending changes are replayed only while the configuration still holds. A disconnect during
    // replay suppresses the report, and any other refusal sets lost through the reference.
    if (has_pending() && !lost && !replay_pending(deviceConfigured, lost)) return std::nullopt;
    if (!lost) return configured;
    lose_configuration("onConnect: telling feature 0x%04x about the lost configuration");
    // A mismatch means another owner holds the device, so nothing is left for shutdown to clear.
    // Any other loss marks the device dirty so that shutdown resets its cookie.
    if (!mismatch) unowned_but_dirty_.store(true);
    return false;
}

bool ConfigurationOwner::replay_pending(bool deviceConfigured, bool& lost) {
    constexpr const char* fn = "devio::Device::onConnect";
    xLogPrint(kTag, 2, fn, "onConnect: Letting features write pending changes");
    std::vector<std::shared_ptr<IFeature>> pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Works on a copy so that features write without lock_ held. Each entry is removed from
        // pending_ after its attempt, whether written or refused.
        pending = pending_;
    }
    for (const auto& feature : pending) {
        auto object = std::dynamic_pointer_cast<Feature>(feature);
        bool written = true;
        if (object) {
            // The writing flag brackets the replay; an entry that is not a Feature counts as
            // written.
            object->set_writing_pending(true);
            written = object->write_pending_changes(deviceConfigured);
            if (written) object->clear_pending();
            object->set_writing_pending(false);
        }
        if (!written) {
            const ErrorCode code = thread_error().err;
            xLogPrint(kTag, 2, fn, "onConnect: losing configuration because some feature could not write pending changes, err=%d",
                      static_cast<int>(code));
            lost = true;
            if (code == NotConnected) {
                xLogPrint(kTag, 2, fn, "Not reporting connect due to NotConnected");
                return false;
            }
            // The refused change is gone from the feature's queue: the feature
            // is no longer pending, so that later changes queue and replay.
            if (object) object->clear_pending();
            device_.report_unreported("Device::onConnect pending change refused");
        }
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = std::find(pending_.begin(), pending_.end(), feature);
        if (found != pending_.end()) pending_.erase(found);
    }
    // Writing our cookie last marks the configuration complete; this is also where a cookie
    // deferred by set_configured reaches the device.
    if (auto change = device_.feature<IFeature0020ConfigChange>()) {
        xLogPrint(kTag, 2, fn, "onConnect is writing cookie to 0x0020 feature (config complete)");
        if (!change->SetCookie(cookie_.load())) {
            const ErrorCode code = thread_error().err;
            xLogPrint(kTag, 2, fn, "onConnect: losing configuration because could not write configuration complete to receiver, err=%d",
                      static_cast<int>(code));
            lost = true;
            if (code == NotConnected) {
                xLogPrint(kTag, 2, fn, "Not reporting connect due to NotConnected");
                return false;
            }
        }
    }
    return true;
}

std::vector<std::shared_ptr<IFeature>> ConfigurationOwner::take_configured() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(configured_, {});
}

void ConfigurationOwner::lose_configuration(const char* message) {
    const std::vector<std::shared_ptr<IFeature>> features = take_configured();
    // Listeners hear of the change only when something was configured.
    if (!features.empty()) device_.raise_config_change();
    for (const auto& feature : features) {
        xLogPrint(kTag, 2, "devio::Device::onConnect", message, feature->featureId());
        if (auto object = std::dynamic_pointer_cast<Feature>(feature)) object->clear_configured();
    }
}

void ConfigurationOwner::deactivate() {
    constexpr const char* fn = "devio::Device::perform_deactivate";
    auto change = device_.feature<IFeature0020ConfigChange>();
    if (!change) {
        xLogPrint(kTag, 2, fn, "Deactivation: skipping deactivation because no 0x0020 feature");
        return;
    }
    xLogPrint(kTag, 2, fn, "Deactivation is checking 0x0020 feature to see if we still hold the configuration");
    unsigned short value = 0;
    if (!change->GetCookie(&value)) {
        xLogPrint(kTag, 2, fn, "Deactivation: skipping deactivation because could not read cookie, err=%d", last_error());
        return;
    }
    // Only a device still carrying our cookie is reset; a foreign cookie is remembered and left
    // alone.
    if (value != cookie_.load()) {
        xLogPrint(kTag, 2, fn, "Deactivation: skipping deactivation because cookie did not match");
        if (value != 0) old_cookie_.store(value);
        return;
    }
    xLogPrint(kTag, 2, fn, "Deactivation: we still hold configuration, resetting device by clearing 0x0020 cookie");
    if (!change->SetCookie(0)) {
        xLogPrint(kTag, 2, fn, "could not clear cookie in 0x0020 feature, errcode=");
    }
    // Local configuration is dropped even if clearing the cookie failed.
    lose_configuration("onConnect: telling feature 0x%04x about the reset");
}

// Returns false when nothing is configured or the cookie still matches. It returns true when the
// cookie differs or cannot be read for a reason other than a disconnect, and nullopt on a
// disconnect.
std::optional<bool> ConfigurationOwner::settings_lost() {
    constexpr const char* fn = "devio::Device::onWirelessStatusEvent";
    if (!is_configured()) {
        xLogPrint(kTag, 2, fn, "exit, no features configured");
        return false;
    }
    auto change = device_.feature<IFeature0020ConfigChange>();
    unsigned short value = 0;
    if (!change) {
        xLogPrint(kTag, 2, fn, "feature 0020 missing");
    } else {
        xLogPrint(kTag, 2, fn, "reading 0020 cookie");
        if (change->GetCookie(&value)) {
            xLogPrint(kTag, 2, fn, "OnConnect: read cookie %04x", value);
            if (value == cookie_.load()) {
                xLogPrint(kTag, 2, fn, "Not reporting lost settings due to cookie matching");
                return false;
            }
            xLogPrint(kTag, 2, fn, "cookie did not match");
            return true;
        }
        xLogPrint(kTag, 2, fn, "failed to get 0020 cookie");
    }
    if (thread_error().err == NotConnected) {
        xLogPrint(kTag, 2, fn, "Not reporting lost settings due to NotConnected");
        return std::nullopt;
    }
    return true;
}

bool ConfigurationOwner::shutdown() {
    constexpr const char* fn = "devio::Device::shutdown";
    // Set first so that set_pending and set_configured become no-ops while shutdown runs.
    shutting_down_.store(true);
    bool result = true;
    if (receiver_told_.load() && behind_receiver()) {
        // The receiver bus is itself a protocol device: its shutdown withdraws the software-present bit.
        if (auto receiver = std::dynamic_pointer_cast<IDevice>(device_.hardware()->bus())) result = receiver->shutdown();
    }
    const bool configured = is_configured();
    // With nothing configured and the device not marked dirty, there is no cookie of ours to
    // clear.
    if (!configured && !unowned_but_dirty_.load()) return result;
    xLogPrint(kTag, 2, fn, "configured = %d, device_unowned_but_dirty = %d", configured, unowned_but_dirty_.load());
    if (auto change = device_.feature<IFeature0020ConfigChange>()) {
        xLogPrint(kTag, 2, fn, "set_configured is resetting device by clearing cookie in 0x0020 feature");
        if (!change->SetCookie(0)) {
            xLogPrint(kTag, 2, fn, "could not clear cookie in 0x0020 feature, errcode=");
        }
    }
    // Configured features are dropped without raising a config change.
    take_configured();
    unowned_but_dirty_.store(false);
    return result;
}

// Drops local state only; the device's cookie is not touched.
void ConfigurationOwner::forget() {
    bool hadConfigured = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        hadConfigured = !configured_.empty();
        configured_.clear();
        pending_.clear();
    }
    if (hadConfigured) device_.raise_config_change();
}

}  // namespace devio
