/*
 * Sits between an underlying hardware bus and its own subscribers, receiving the underlying bus's
 * events on the run loop. A piece whose mask is just its own bit is passed through as it is. Every
 * other piece goes into combined_, keyed by the CombinerDevice path taken from the piece's group
 * key. devices() rebuilds the list on demand and announces a combined device when a piece makes it
 * whole. onPlug reruns devices() for split pieces, and onUnplug strips the piece from every
 * combined device, announcing those that stop being whole.
 */
#include "devio/hardware/CombinerBus.h"

#include "devio/base/IBusOwner.h"
#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {
constexpr const char* kTag = "Devio";
}  // namespace

std::shared_ptr<CombinerBus> CombinerBus::create(std::weak_ptr<IBusOwner> owner,
                                                 std::shared_ptr<IHardwareBus> underlying) {
    return std::make_shared<CombinerBus>(std::move(owner), std::move(underlying));
}

CombinerBus::CombinerBus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHardwareBus> underlying)
    : owner_(std::move(owner)), underlying_(std::move(underlying)) {
    xLogPrint(kTag, 2, "devio::CombinerBus::CombinerBus", "CombinerBus constructor");
}

CombinerBus::~CombinerBus() {
    // Leaves the underlying bus first, so no further plug events reach this object while it is
    // being torn down.
    Subscriber<IHardwareBus::PlugUnplug>::unsubscribe_all();
    xLogPrint(kTag, 2, "devio::CombinerBus::~CombinerBus", "CombinerBus::~CombinerBus");
}

std::vector<std::shared_ptr<IBluetoothBus>> CombinerBus::bluetooth_busses() { return underlying_->bluetooth_busses(); }

std::vector<std::shared_ptr<IHardwareSecondaryBus>> CombinerBus::secondary_busses() {
    return underlying_->secondary_busses();
}

std::vector<std::shared_ptr<CombinerDevice>> CombinerBus::combined_devices() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers can walk it while pieces come and go.
    return {combined_.begin(), combined_.end()};
}

bool CombinerBus::subscribe_underlying() {
    std::lock_guard lock(mutex_);
    return Subscriber<IHardwareBus::PlugUnplug>::subscribe(underlying_, kDeliveryRunLoop, "CombinerBus::PlugUnplug");
}

bool CombinerBus::on_subscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    xLogPrint(kTag, 2, "devio::CombinerBus::on_subscribe", "CombinerBus::on_subscribe enter");
    // A subscriber to this bus makes it subscribe to the underlying bus, and that result decides
    // whether the subscription is accepted.
    const bool result = subscribe_underlying();
    xLogPrint(kTag, 2, "devio::CombinerBus::on_subscribe", "CombinerBus::on_subscribe exit, ret=%d", result ? 1 : 0);
    return result;
}

void CombinerBus::produce_plug(const std::shared_ptr<IHardwareDevice>& device) {
    // The device is captured as a shared_ptr copy, so it stays alive until every subscriber has
    // been handed it.
    Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onPlug(device); },
                                                "CombinerBus::PlugUnplug::onPlug");
}

void CombinerBus::produce_unplug(const std::shared_ptr<IHardwareDevice>& device) {
    Producer<IHardwareBus::PlugUnplug>::produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); },
                                                "CombinerBus::PlugUnplug::onUnplug");
}

std::vector<std::shared_ptr<IHardwareDevice>> CombinerBus::devices() {
    constexpr const char* fn = "devio::CombinerBus::devices";
    xLogPrint(kTag, 2, fn, "CombinerBus::devices enter");
    std::lock_guard lock(mutex_);
    // Subscribes before listing, so pieces plugged after the list is taken still arrive through
    // onPlug.
    if (!subscribe_underlying()) {
        xLogPrint(kTag, 1, fn, "CombinerBus::devices exit (false, subscribe failed)");
        return {};
    }
    xLogPrint(kTag, 3, fn, "CombinerBus::devices starting getting list of underlying devices");
    const std::vector<std::shared_ptr<IHardwareDevice>> underlying = underlying_->devices();
    xLogPrint(kTag, 3, fn, "CombinerBus::devices finished getting list of underlying devices");
    std::vector<std::shared_ptr<IHardwareDevice>> result;
    // Devices already whole are listed first; the was_whole check below keeps them from being
    // announced again.
    for (const auto& combined : combined_) {
        if (combined->whole()) result.push_back(combined);
    }
    xLogPrint(kTag, 3, fn, "CombinerBus::devices discovering new devices");
    for (const auto& piece : underlying) {
        // A piece whose mask equals its own bit is complete by itself (e.g. mask 0x1, bit 0x1) and
        // never enters combined_.
        if (piece->collection_mask() == piece->collection_bit()) {
            xLogPrint(kTag, 3, fn, "CombinerBus::devices single complete piece");
            result.push_back(piece);
            continue;
        }
        // The new CombinerDevice is first a lookup key: PathLess compares path(), which is the
        // piece's group key, so find() returns the device this piece belongs to. It is kept only
        // when no such device exists yet.
        std::shared_ptr<CombinerDevice> candidate = CombinerDevice::create(weak_from_this(), piece);
        const auto found = combined_.find(candidate);
        std::shared_ptr<CombinerDevice> combined;
        bool was_whole = false;
        if (found == combined_.end()) {
            xLogPrint(kTag, 3, fn, "CombinerBus::devices using a piece to start creating a new device");
            combined = candidate;
            combined_.insert(combined);
        } else {
            combined = *found;
            // Taken before add_piece, so only the change from incomplete to whole is announced.
            // Example: mask 0x3 holding bit 0x1 gains bit 0x2, got becomes 0x3, and onPlug is
            // produced once.
            was_whole = combined->whole();
            xLogPrint(kTag, 3, fn, "CombinerBus::devices merging in a piece");
            // add_piece returns true for a bit it already holds. False means a subscription to the
            // new piece failed, and the whole listing ends with the thread error left set.
            if (!combined->add_piece(piece)) {
                xLogPrint(kTag, 1, fn, "CombinerBus::devices exit (false, failed to add piece, err=%d)",
                          static_cast<int>(thread_error().err));
                return {};
            }
        }
        if (!was_whole && combined->whole()) {
            xLogPrint(kTag, 3, fn, "CombinerBus::devices adding a piece finished a device to completion");
            result.push_back(combined);
            xLogPrint(kTag, 2, fn, "CombinerBus::devices producing onPlug event");
            produce_plug(combined);
        }
    }
    // An empty underlying list with an error set is a failed listing, so it comes back as an empty
    // result with that error.
    if (underlying.empty() && thread_error().err != NoError) {
        xLogPrint(kTag, 1, fn, "CombinerBus::devices exit (propogating error %d)", static_cast<int>(thread_error().err));
        return {};
    }
    // An empty but successful result clears any leftover error, so callers can tell "no devices"
    // from a failure.
    if (result.empty()) ThreadError::clear();
    xLogPrint(kTag, 2, fn, "CombinerBus::devices exit (success, returning %d devices)", static_cast<int>(result.size()));
    return result;
}

void CombinerBus::onPlug(std::shared_ptr<IHardwareDevice> piece) {
    constexpr const char* fn = "devio::CombinerBus::onPlug";
    if (!piece) return;
    xLogPrint(kTag, 2, fn, "CombinerBus::onPlug enter (pid = 0x%x)", static_cast<unsigned>(piece->pid()));
    // A piece that cannot be opened is dropped from this event entirely.
    if (!piece->open()) {
        xLogPrint(kTag, 2, fn, "CombinerBus::onPlug exit, ignoring device it could not open");
        return;
    }
    // A complete piece is announced directly. A split piece goes through devices(), which merges
    // it and announces the combined device if it just became whole.
    if (piece->collection_bit() == piece->collection_mask()) {
        xLogPrint(kTag, 2, fn, "CombinerBus::onPlug producing onPlug event");
        produce_plug(piece);
    } else if (devices().empty() && thread_error().err != NoError) {
        // This event has no caller to return a failure to, so the owner is told. An empty list
        // without an error only means no device is whole yet.
        if (auto owner = owner_.lock()) owner->report_unreported_error("CombinerBus::onPlug");
    }
    xLogPrint(kTag, 2, fn, "CombinerBus::onPlug exit");
}

void CombinerBus::onUnplug(std::shared_ptr<IHardwareDevice> piece) {
    constexpr const char* fn = "devio::CombinerBus::onUnplug";
    if (!piece) return;
    xLogPrint(kTag, 2, fn, "CombinerBus::onUnplug enter (pid = 0x%x)", static_cast<unsigned>(piece->pid()));
    xLogPrint(kTag, 2, fn, "CombinerBus::onUnplug producing unPlug event for individual piece");
    // The piece itself is announced unplugged first, whether or not it was complete alone.
    produce_unplug(piece);
    std::lock_guard lock(mutex_);
    for (auto it = combined_.begin(); it != combined_.end();) {
        // A local reference keeps the device alive past erase() until its unplug event has
        // captured it.
        const std::shared_ptr<CombinerDevice> combined = *it;
        const bool was_whole = combined->whole();
        // remove_piece matches by path, and returns true when the device has no pieces left, so it
        // leaves the set.
        if (combined->remove_piece(piece)) {
            xLogPrint(kTag, 2, fn, "CombinerBus::onUnplug removing device");
            it = combined_.erase(it);
        } else {
            ++it;
        }
        // Checked even for an erased device, so a whole device losing a piece is announced
        // unplugged, while one that never became whole is not.
        if (was_whole && !combined->whole()) {
            xLogPrint(kTag, 2, fn, "CombinerBus::onUnplug producing unPlug event for combined device");
            produce_unplug(combined);
        }
    }
    xLogPrint(kTag, 2, fn, "CombinerBus::onUnplug exit");
}

void CombinerBus::onPowerChange(bool standBy) {
    xLogPrint(kTag, 2, "devio::CombinerBus::onPowerChange", "CombinerBus::onPowerChange(standBy=%d)", standBy ? 1 : 0);
    // Power changes are only forwarded; combined devices are left as they are.
    Producer<IHardwareBus::PlugUnplug>::produce([standBy](IHardwareBus::PlugUnplug* s) { s->onPowerChange(standBy); },
                                                "CombinerBus::PlugUnplug::onPowerChange");
}

}  // namespace devio
