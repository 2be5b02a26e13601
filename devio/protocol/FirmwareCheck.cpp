/*
 * Keeps the firmware identity first read from a device and re-checks it against the live device.
 * load_fwinfo reads the identity once, allowing the reply cache, and stores it. do_fwcheck reads
 * it again without the cache and compares. A different identity makes the device forget its table,
 * marks the reply cache dirty, raises the firmware-changed event and fails with FwVersionChanged.
 * lock_ guards the identity, the preferred entity and the check function; running_ stops nested
 * checks, and needed_ tells that a check is due.
 */
#include "devio/protocol/FirmwareCheck.h"

#include <optional>
#include <utility>

#include "devio/base/ThreadError.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureTableLoader.h"
#include "devio/protocol/FirmwareIdentity.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

int last_error() { return static_cast<int>(thread_error().err); }

}  // namespace

FirmwareCheck::FirmwareCheck(IDevice& device, FeatureTableLoader& loader, ReplyCache& cache, IDeviceEvents& events)
    : device_(device), loader_(loader), cache_(cache), events_(events) {}

std::string FirmwareCheck::read_fwinfo(bool cached) {
    constexpr const char* fn = "devio::Device::read_fwinfo";
    xLogPrint(kTag, 2, fn, "read_fwinfo enter, cached=%d", cached);
    // feature<> goes through the device's feature_by_id and may ask the root for the index, which
    // is an exchange.
    auto info = device_.feature<IFeature0003FirmwareInfo>();
    if (!info) {
        // A missing 0x0003 still gives a non-empty identity, so such a device compares equal on
        // every check; any other failure gives an empty string.
        if (thread_error().err == FeatureNotSupported) {
            xLogPrint(kTag, 2, fn, "read_fwinfo returning NotPresent");
            return "NotPresent";
        }
        xLogPrint(kTag, 2, fn, "read_fwinfo returning error=%d", last_error());
        return {};
    }
    const auto feature = std::dynamic_pointer_cast<IFeature>(info);
    // A version of 0, including a failed cast, makes FirmwareIdentity skip the entity walk.
    const int version = feature ? feature->version() : 0;
    int preferred = 0;
    {
        // The preferred entity is copied out and written back under the lock, but the lock is not
        // held during the read, which exchanges with the device.
        std::lock_guard<std::mutex> guard(lock_);
        preferred = preferred_entity_;
    }
    const std::string identity = FirmwareIdentity::read(*info, version, preferred, cached);
    {
        std::lock_guard<std::mutex> guard(lock_);
        preferred_entity_ = preferred;
    }
    if (identity.empty()) {
        xLogPrint(kTag, 2, fn, "read_fwinfo returning error=%d", last_error());
    } else {
        xLogPrint(kTag, 2, fn, "read_fwinfo returning %s", identity.c_str());
    }
    return identity;
}

std::string FirmwareCheck::firmware_info() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fwinfo_;
}

bool FirmwareCheck::load_fwinfo(bool checkLater) {
    // An identity already held returns true without an exchange or a check.
    if (!firmware_info().empty()) return true;
    const std::string identity = read_fwinfo(true);
    if (identity.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        fwinfo_ = identity;
    }
    if (checkLater) needed_.store(true);
    // A disconnected device keeps the identity just read and skips the live comparison.
    if (!device_.connected()) return true;
    if (!do_fwcheck()) {
        xLogPrint(kTag, 2, "devio::Device::load_fwinfo", "load_fwinfo failing (do_fwcheck failed)");
        return false;
    }
    return true;
}

bool FirmwareCheck::do_fwcheck() {
    constexpr const char* fn = "devio::Device::do_fwcheck";
    xLogPrint(kTag, 2, fn, "do_fwcheck entry");
    const std::string previous = firmware_info();
    if (previous.empty()) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, skipping check due to initial fwinfo not read yet");
        return true;
    }
    // Reading the identity sends requests, and a request may run this check again.
    if (running_.exchange(true)) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, skipping check due to being recursively called");
        return true;
    }
    const std::optional<std::string> current = read_again();
    // Cleared before the result is inspected, so no failure path leaves the flag set.
    running_.store(false);
    if (!current) return false;
    if (current->empty()) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, false, error reading fw info, err=%d", last_error());
        return false;
    }
    // needed_ is cleared only after a successful live read; a failed read leaves it as it was.
    needed_.store(false);
    if (*current == previous) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, fw version matched (%s)", current->c_str());
        return true;
    }
    return changed(previous, *current);
}

// The identity without the reply cache, once more after reloading feature
// 0x0003 when that fails (its index may have moved). Nothing when the
// feature cannot be reloaded.
std::optional<std::string> FirmwareCheck::read_again() {
    constexpr const char* fn = "devio::Device::do_fwcheck";
    std::string current = read_fwinfo(false);
    if (!current.empty()) return current;
    xLogPrint(kTag, 2, fn, "do_fwcheck error reading fw info, err=%d", last_error());
    // useCache false makes the root report the index the device holds now.
    if (!loader_.load_feature(IFeature0003FirmwareInfo::kFeatureId, false)) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, false, error loading 0x0003 feature, err=%d", last_error());
        return std::nullopt;
    }
    return read_fwinfo(false);
}

bool FirmwareCheck::changed(const std::string& previous, const std::string& current) {
    // fwinfo_ is cleared, so the next load_fwinfo reads the new identity instead of returning
    // early.
    device_.forget();
    {
        std::lock_guard<std::mutex> guard(lock_);
        fwinfo_.clear();
    }
    cache_.set_dirty(true);
    events_.raise_firmware_changed();
    xLogPrint(kTag, 2, "devio::Device::do_fwcheck", "do_fwcheck exit, false, FwVersionChanged (old=%s new=%s)",
              previous.c_str(), current.c_str());
    set_thread_error(FwVersionChanged);
    return false;
}

void FirmwareCheck::set_check(std::function<bool()> check) {
    std::lock_guard<std::mutex> guard(lock_);
    check_ = std::move(check);
}

bool FirmwareCheck::check_before_attempt() {
    std::function<bool()> check;
    {
        // check_ is copied under the lock and called outside it, so a check may call set_check
        // without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(lock_);
        check = check_;
    }
    return check ? check() : do_fwcheck();
}

}  // namespace devio
