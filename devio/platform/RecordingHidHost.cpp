/*
 * Wraps another HID host so that each call is passed on first and its outcome is then written as
 * trace lines inside the writer's with(), before the unchanged result is returned. Paths go
 * through lines.path before they are written, and the reduced form is what the trace shows. Facts
 * such as nodes, instances, parents, hints and the GATT host use addOnce, while enumerations and
 * opens use add on every call. Opened handles, monitors and the GATT client are wrapped in their
 * recording types, all sharing the same writer.
 */
#include "devio/platform/RecordingHidHost.h"

#include "devio/platform/HidTraceText.h"
#include "devio/platform/RecordingGattHost.h"
#include "devio/platform/RecordingHidHandle.h"
#include "devio/platform/RecordingHidMonitor.h"

namespace devio {

namespace {

// Gives "ok " plus the returned string passed through lines.path, or "error " plus the numeric
// code, so instance ids are reduced in the same way as paths.
std::string okOrError(HostResult<std::string> result, HidTraceWriter::Lines& lines) {
    return result.ok() ? "ok " + lines.path(*result.value) : "error " + std::to_string(result.error);
}

}  // namespace

RecordingHidHost::RecordingHidHost(std::shared_ptr<IHidHost> host, std::shared_ptr<HidTraceWriter> writer)
    : host_(std::move(host)), writer_(std::move(writer)) {}

HidEnumeration RecordingHidHost::enumerate() {
    HidEnumeration e = host_->enumerate();
    writer_->with([&](HidTraceWriter::Lines& lines) {
        if (!e.ok) {
            // A failed enumeration writes only the code and the failed call as a token; no node
            // lines are added for it.
            lines.add("enumerate", "error " + std::to_string(e.error) + " " + HidTraceText::token(e.failedCall));
            return;
        }
        std::string paths = "ok";
        for (const HidNodeInfo& n : e.nodes) {
            const std::string path = lines.path(n.path);
            // Each node's path and instance are written once per distinct line, while the
            // enumerate line lists every path on every call.
            lines.addOnce("node", path + " " + std::to_string(n.instance));
            paths += " " + path;
        }
        lines.add("enumerate", paths);
    });
    return e;
}

HostResult<std::shared_ptr<IHidHandle>> RecordingHidHost::open(const std::string& path) {
    auto opened = host_->open(path);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        const std::string reduced = lines.path(path);
        if (!opened.ok()) {
            lines.add("open", reduced + " error " + std::to_string(opened.error));
            return;
        }
        // A handle id is taken only on success, so ids count successful opens, and the trace's
        // "h<id>" matches the wrapped handle's name.
        const std::uint64_t id = writer_->nextHandle();
        lines.add("open", reduced + " ok h" + std::to_string(id));
        // The wrapper replaces the value inside opened, so the caller receives the recording
        // handle; the inner handle stays reachable through inner().
        opened.value = std::make_shared<RecordingHidHandle>(std::move(*opened.value), writer_, id, reduced);
    });
    return opened;
}

std::unique_ptr<IHidMonitor> RecordingHidHost::createMonitor() {
    // exchange returns the previous value, so only the first call ever sees false and passes true;
    // every later monitor records no arrivals or removals.
    const bool first = !monitorMade_.exchange(true);
    return std::make_unique<RecordingHidMonitor>(host_->createMonitor(), writer_, first);
}

HostResult<std::string> RecordingHidHost::instanceFromPath(const std::string& path) {
    auto result = host_->instanceFromPath(path);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        lines.addOnce("instance", lines.path(path) + " " + okOrError(result, lines));
    });
    return result;
}

HostResult<std::string> RecordingHidHost::parentInstance(const std::string& instance) {
    auto result = host_->parentInstance(instance);
    writer_->with([&](HidTraceWriter::Lines& lines) {
        lines.addOnce("parent", lines.path(instance) + " " + okOrError(result, lines));
    });
    return result;
}

std::shared_ptr<IGattHost> RecordingHidHost::gattHost() {
    // A missing inner host or inner GATT client gives null, and nothing is traced.
    std::shared_ptr<IGattHost> inner = host_ ? host_->gattHost() : nullptr;
    if (!inner) return nullptr;
    const std::lock_guard lock(gattMutex_);
    // A new wrapper is made only when the inner host hands out a different GATT client; the same
    // client reuses the existing wrapper. The mutex keeps two callers from each building one.
    if (!gatt_ || gatt_->inner() != inner) {
        gatt_ = std::make_shared<RecordingGattHost>(std::move(inner), writer_);
        writer_->with([](HidTraceWriter::Lines& lines) { lines.addOnce("gatt-host", ""); });
    }
    return gatt_;
}

std::string RecordingHidHost::describeOpenError(const std::string& path, HostError error) {
    std::string hint = host_->describeOpenError(path, error);
    // An empty hint is returned without a trace line.
    if (!hint.empty()) {
        writer_->with([&](HidTraceWriter::Lines& lines) {
            lines.addOnce("open-hint", lines.path(path) + " " + HidTraceText::token(hint));
        });
    }
    return hint;
}

}  // namespace devio
