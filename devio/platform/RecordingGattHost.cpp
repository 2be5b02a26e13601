/*
 * Wraps a GATT host: each call goes to the inner host and its outcome is written under the trace
 * writer's lock. Host paths are written in the form Lines::path gives. open wraps a successful
 * handle in a RecordingGattHandle numbered from the writer's handle counter. Watch callbacks are
 * wrapped so that each change is recorded once across all watches of its UUID, before the caller's
 * callback runs.
 */
#include "devio/platform/RecordingGattHost.h"

#include "devio/platform/HidTraceText.h"
#include "devio/platform/RecordingGattHandle.h"

namespace devio {

RecordingGattHost::RecordingGattHost(std::shared_ptr<IGattHost> host, std::shared_ptr<HidTraceWriter> writer)
    : host_(std::move(host)), writer_(std::move(writer)), presence_(std::make_shared<Presence>()) {}

HostResult<std::vector<std::string>> RecordingGattHost::findServices(const std::string& serviceUuid) {
    auto found = host_->findServices(serviceUuid);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        std::string rest = HidTraceText::token(serviceUuid);
        if (!found.ok()) {
            // Every call is recorded, with add rather than addOnce.
            lines.add("gatt-find", rest + " error " + std::to_string(found.error));
            return;
        }
        rest += " ok";
        // Each found path follows "ok" in its reduced form, in the host's order.
        for (const std::string& path : *found.value) rest += " " + lines.path(path);
        lines.add("gatt-find", rest);
    });
    return found;
}

HostResult<std::shared_ptr<IGattHandle>> RecordingGattHost::open(const std::string& path) {
    auto opened = host_->open(path);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        const std::string reduced = lines.path(path);
        // A null handle is written as a failure too, with whatever error number the result
        // carries.
        if (!opened.ok() || !*opened.value) {
            lines.add("gatt-open", reduced + " error " + std::to_string(opened.error));
            return;
        }
        // nextHandle() takes the writer's lock again, which its recursive mutex allows inside
        // with().
        const std::uint64_t id = writer_->nextHandle();
        lines.add("gatt-open", reduced + " ok g" + std::to_string(id));
        // The wrapping handle replaces the inner one in the result, so the caller's later calls on
        // it are recorded.
        opened.value = std::make_shared<RecordingGattHandle>(std::move(*opened.value), writer_, id, reduced);
    });
    return opened;
}

HostResult<GattRegistrationId> RecordingGattHost::watchServices(const std::string& serviceUuid,
                                                                ServiceCallback callback) {
    const std::string uuid = HidTraceText::token(serviceUuid);
    auto recorder = [writer = writer_, presence = presence_, uuid, callback = std::move(callback)](
                        const GattServiceChange& change) {
        writer->with([&](HidTraceWriter::Lines& lines) {
            const std::string path = lines.path(change.path);
            {
                const std::lock_guard lock(presence->mutex);
                // A service may leave that was present before any watch.
                const auto [present, fresh] = presence->present.try_emplace(uuid + " " + path, change.arrived);
                // This return leaves only the lambda, so the caller's callback below still runs
                // for every watch.
                if (!fresh && present->second == change.arrived) return;  // another watch recorded it
                present->second = change.arrived;
            }
            lines.add(change.arrived ? "gatt-arrival" : "gatt-removal", path + " " + uuid);
        });
        callback(change);
    };
    HostResult<GattRegistrationId> watch;
    // The lock is held across the call, as across a HID write: a change the
    // watch hears is recorded after the watch, where the replay releases it.
    writer_->with([&](HidTraceWriter::Lines& lines) {
        watch = host_->watchServices(serviceUuid, std::move(recorder));
        lines.add("gatt-watch", uuid + (watch.ok() ? std::string(" ok") : " error " + std::to_string(watch.error)));
    });
    return watch;
}

}  // namespace devio
