/*
 * Wraps an open GATT service. Each call goes to the inner handle, and its outcome is written to
 * the shared trace writer. Listings, reads and the modalias are keyed by the service's trace path
 * and written once per distinct content. Notification switches, writes, notified values and the
 * close carry the handle's name "g<id>" and are written every time. A Listeners block, shared with
 * the value callbacks, keeps notified values from being recorded once per registration.
 */
#include "devio/platform/RecordingGattHandle.h"

#include <cstdio>

#include "devio/platform/GattTraceText.h"
#include "devio/platform/HidTraceText.h"

namespace devio {

namespace {

using Text = HidTraceText;

// Four lower-case hex digits: handle 42 gives "attr=002a".
std::string attr(std::uint16_t handle) {
    char text[16];
    std::snprintf(text, sizeof text, "attr=%04x", handle);
    return text;
}

std::string entry(const std::string& path, const GattServiceRecord& s) {
    return path + " " + Text::token(s.id) + " " + Text::token(s.uuid) + " " + attr(s.attributeHandle);
}

std::string entry(const std::string& path, const GattCharacteristicRecord& c) {
    return path + " " + Text::token(c.id) + " " + Text::token(c.uuid) + " " + attr(c.attributeHandle) +
           " flags=" + GattTraceText::flags(c.flags);
}

std::string entry(const std::string& path, const GattDescriptorRecord& d) {
    return path + " " + Text::token(d.id) + " " + Text::token(d.characteristicId) + " " + Text::token(d.uuid) + " " +
           attr(d.attributeHandle) + " type=" + GattTraceText::descriptorType(d.type);
}

// "ok", or "error" followed by the host's number.
std::string outcome(bool ok, HostError error) { return ok ? "ok" : "error " + std::to_string(error); }

// A listing as one group, written once: "<keyword> <head> ok <n>" and its
// n entry lines, or "<keyword> <head> error <errno>".
template <typename Record>
void recordListing(HidTraceWriter& writer, const char* keyword, const char* entryKeyword, const std::string& path,
                   const std::string& head, const HostResult<std::vector<Record>>& result) {
    // A failure goes through addOnce, so a repeated identical error is written once. On success
    // the key joins every entry line. A listing with the same entries is skipped, while one that
    // differs is written again as a whole group.
    writer.with([&](HidTraceWriter::Lines& lines) {
        if (!result.ok()) {
            lines.addOnce(keyword, head + " error " + std::to_string(result.error));
            return;
        }
        std::string key = std::string(keyword) + " " + head;
        for (const Record& r : *result.value) key += "|" + entry(path, r);
        // first() is asked before any line is added, so the head line and its entries appear
        // together or not at all.
        if (!lines.first(key)) return;
        lines.add(keyword, head + " ok " + std::to_string(result.value->size()));
        for (const Record& r : *result.value) lines.add(entryKeyword, entry(path, r));
    });
}

}  // namespace

// characteristicOf is ordered by number, so the loop reaches the lowest number on the same
// characteristic first, and only that registration records. With 1 and 3 on one characteristic and
// 2 on another, a value heard by 3 finds 1 first and returns false. A number no longer in the map
// records nothing.
bool RecordingGattHandle::Listeners::records(std::uint64_t number) {
    const std::lock_guard lock(mutex);
    const auto found = characteristicOf.find(number);
    if (found == characteristicOf.end()) return false;
    for (const auto& [other, characteristic] : characteristicOf) {
        if (characteristic == found->second) return other == number;  // the oldest comes first
    }
    return false;
}

RecordingGattHandle::RecordingGattHandle(std::shared_ptr<IGattHandle> handle, std::shared_ptr<HidTraceWriter> writer,
                                         std::uint64_t id, std::string tracePath)
    : handle_(std::move(handle)), writer_(std::move(writer)), name_("g" + std::to_string(id)),
      tracePath_(std::move(tracePath)), listeners_(std::make_shared<Listeners>()) {}

HostResult<std::vector<GattServiceRecord>> RecordingGattHandle::services() {
    auto result = handle_->services();
    // The top-level listing's head is the path alone; the other listings add the token of the
    // parent's id.
    recordListing(*writer_, "gatt-services", "gatt-service", tracePath_, tracePath_, result);
    return result;
}

HostResult<std::vector<GattServiceRecord>> RecordingGattHandle::includedServices(const GattServiceRecord& service) {
    auto result = handle_->includedServices(service);
    recordListing(*writer_, "gatt-included", "gatt-service", tracePath_, tracePath_ + " " + Text::token(service.id),
                  result);
    return result;
}

HostResult<std::vector<GattCharacteristicRecord>> RecordingGattHandle::characteristics(
    const GattServiceRecord& service) {
    auto result = handle_->characteristics(service);
    recordListing(*writer_, "gatt-characteristics", "gatt-characteristic", tracePath_,
                  tracePath_ + " " + Text::token(service.id), result);
    return result;
}

HostResult<std::vector<GattDescriptorRecord>> RecordingGattHandle::descriptors(const GattCharacteristicRecord& c) {
    auto result = handle_->descriptors(c);
    recordListing(*writer_, "gatt-descriptors", "gatt-descriptor", tracePath_, tracePath_ + " " + Text::token(c.id),
                  result);
    return result;
}

HostResult<std::vector<std::uint8_t>> RecordingGattHandle::recordRead(const std::string& id,
                                                                      HostResult<std::vector<std::uint8_t>> result) {
    std::string rest = tracePath_ + " " + Text::token(id) + " " + outcome(result.ok(), result.error);
    // An empty value adds no bytes, so the line ends with "ok".
    if (result.ok() && !result.value->empty()) rest += " " + Text::bytes(*result.value);
    // addOnce: repeated reads returning the same bytes are written once, and a changed value is
    // written again.
    writer_->with([&](HidTraceWriter::Lines& lines) { lines.addOnce("gatt-read", rest); });
    return result;
}

HostResult<std::vector<std::uint8_t>> RecordingGattHandle::readCharacteristic(const GattCharacteristicRecord& c) {
    return recordRead(c.id, handle_->readCharacteristic(c));
}

HostResult<std::vector<std::uint8_t>> RecordingGattHandle::readDescriptor(const GattDescriptorRecord& d) {
    return recordRead(d.id, handle_->readDescriptor(d));
}

HostResult<bool> RecordingGattHandle::setNotifications(const GattDescriptorRecord& d, bool enabled) {
    auto result = handle_->setNotifications(d, enabled);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        // Written on every call, with the handle's name rather than the service path.
        lines.add("gatt-notifications", name_ + " " + Text::token(d.id) + (enabled ? " on " : " off ") +
                                            outcome(result.ok(), result.error));
    });
    return result;
}

HostResult<GattRegistrationId> RecordingGattHandle::registerValueChanged(const GattCharacteristicRecord& c,
                                                                         ValueCallback callback) {
    // The number is taken and mapped before the inner registration, so a value that arrives before
    // the inner call returns is already recorded.
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(listeners_->mutex);
        number = ++listeners_->next;
        listeners_->characteristicOf[number] = c.id;
    }
    // The recorder holds its own shared pointers to the writer and the listeners, so it does not
    // depend on this handle staying alive. The caller's callback runs after recording, outside the
    // writer's lock.
    auto recorder = [writer = writer_, listeners = listeners_, number,
                     prefix = name_ + " " + Text::token(c.id), callback = std::move(callback)](const GattValueEvent& e) {
        if (listeners->records(number)) {
            std::string rest = prefix;
            if (!e.value.empty()) rest += " " + Text::bytes(e.value);
            writer->with([&](HidTraceWriter::Lines& lines) { lines.add("gatt-notify", rest); });
        }
        callback(e);
    };
    auto result = handle_->registerValueChanged(c, std::move(recorder));
    const std::lock_guard lock(listeners_->mutex);
    // On failure the number is dropped again, so it never wins in records(). On success the host's
    // id maps back to it for unregisterValueChanged.
    if (result.ok()) {
        listeners_->numberOf[*result.value] = number;
    } else {
        listeners_->characteristicOf.erase(number);
    }
    return result;
}

HostResult<bool> RecordingGattHandle::unregisterValueChanged(GattRegistrationId registration) {
    auto result = handle_->unregisterValueChanged(registration);
    const std::lock_guard lock(listeners_->mutex);
    // The number is dropped whatever the inner call returned; the next-oldest registration on that
    // characteristic then records.
    if (const auto found = listeners_->numberOf.find(registration); found != listeners_->numberOf.end()) {
        listeners_->characteristicOf.erase(found->second);
        listeners_->numberOf.erase(found);
    }
    return result;
}

HostResult<bool> RecordingGattHandle::write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                                            GattWriteKind kind) {
    HostResult<bool> result;
    // The lock is held across the write: the answer, notified on another
    // thread, must come after its request in the trace.
    writer_->with([&](HidTraceWriter::Lines& lines) {
        result = handle_->write(c, value, kind);
        // The GATT result is written with the HID outcome text: Ok when it succeeded, otherwise
        // Error with the host number.
        std::string rest = name_ + " " + Text::token(c.id) + " " + GattTraceText::writeKind(kind) + " " +
                           Text::outcome(result.ok() ? HidIoStatus::Ok : HidIoStatus::Error, result.error);
        if (!value.empty()) rest += " " + Text::bytes(value);
        lines.add("gatt-write", rest);
    });
    return result;
}

std::string RecordingGattHandle::modalias() {
    std::string text = handle_->modalias();
    writer_->with([&](HidTraceWriter::Lines& lines) {
        lines.addOnce("gatt-modalias", tracePath_ + " " + Text::token(text));
    });
    return text;
}

void RecordingGattHandle::close() {
    // Not under the writer's lock: the close waits for a value callback,
    // which may be waiting to record.
    handle_->close();
    // The inner close runs every time, but only the first call writes "gatt-close".
    if (closed_.exchange(true)) return;
    writer_->with([&](HidTraceWriter::Lines& lines) { lines.add("gatt-close", name_); });
}

}  // namespace devio
