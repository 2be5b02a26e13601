/*
 * Wraps an open HID handle: each call goes to the inner handle, and its result is written to the
 * shared trace. Node facts (attributes, descriptor, capabilities, product string) are keyed by the
 * node's trace path and written once per distinct content. Reads, writes and the close carry the
 * handle's name "h<id>" and are written every time. Writes hold the writer's lock across the
 * transfer, so a request comes before its answer in the trace.
 */
#include "devio/platform/RecordingHidHandle.h"

#include <cstdio>

#include "devio/platform/HidText.h"
#include "devio/platform/HidTraceText.h"

namespace devio {

namespace {

// Four lower-case hex digits, so 0xabcd gives "abcd"; hex2 does the same with two digits.
std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

std::string hex2(std::uint8_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", v);
    return text;
}

// One collection's counts on a line; the same text also builds the once-only key of the caps
// group.
std::string collectionLine(const std::string& path, const HidCollectionCaps& c) {
    return path + " page=" + hex4(c.usagePage) + " usage=" + hex4(c.usage) +
           " in=" + std::to_string(c.inputReportLength) + " out=" + std::to_string(c.outputReportLength) +
           " feature=" + std::to_string(c.featureReportLength) + " links=" + std::to_string(c.numberLinkCollectionNodes) +
           " in-buttons=" + std::to_string(c.numberInputButtonCaps) + " in-values=" + std::to_string(c.numberInputValueCaps) +
           " in-indices=" + std::to_string(c.numberInputDataIndices) +
           " out-buttons=" + std::to_string(c.numberOutputButtonCaps) +
           " out-values=" + std::to_string(c.numberOutputValueCaps) +
           " out-indices=" + std::to_string(c.numberOutputDataIndices);
}

}  // namespace

RecordingHidHandle::RecordingHidHandle(std::shared_ptr<IHidHandle> handle, std::shared_ptr<HidTraceWriter> writer,
                                       std::uint64_t id, std::string tracePath)
    : handle_(std::move(handle)), writer_(std::move(writer)), name_("h" + std::to_string(id)),
      tracePath_(std::move(tracePath)) {}

HostResult<HidAttributes> RecordingHidHandle::attributes() {
    auto result = handle_->attributes();
    // Example: "ok 1234 abcd 0100", or "error" with the host's number.
    const std::string rest = result.ok() ? "ok " + hex4(result.value->vendorId) + " " + hex4(result.value->productId) +
                                               " " + hex4(result.value->version)
                                         : "error " + std::to_string(result.error);
    writer_->with([&](HidTraceWriter::Lines& lines) { lines.addOnce("attributes", tracePath_ + " " + rest); });
    return result;
}

HidCapsResult RecordingHidHandle::capabilities() {
    HidCapsResult result = handle_->capabilities();
    // The descriptor is fetched at every capabilities call, because reportDescriptor() records
    // nothing itself; each distinct descriptor appears once.
    const auto descriptor = handle_->reportDescriptor();
    writer_->with([&](HidTraceWriter::Lines& lines) {
        if (descriptor.ok()) lines.addOnce("descriptor", tracePath_ + " " + HidTraceText::bytes(*descriptor.value));
        if (!result.ok()) {
            // A failure names the failed step and the host number, once per distinct text.
            lines.addOnce("caps", tracePath_ + " error " + HidTraceText::capsStepName(result.failedStep) + " " +
                                      std::to_string(result.error));
            return;
        }
        // The group is written once per node: its collection lines follow their caps line.
        std::string key = tracePath_;
        for (const auto& c : result.collections) key += "|" + collectionLine(tracePath_, c);
        // The "caps " prefix keeps these keys apart from the other first() keys.
        if (!lines.first("caps " + key)) return;
        lines.add("caps", tracePath_ + " ok " + std::to_string(result.collections.size()));
        // Each collection line is followed by its own output value and button lines, in the host's
        // order.
        for (const auto& c : result.collections) {
            lines.add("collection", collectionLine(tracePath_, c));
            for (const auto& v : c.outputValueCaps) {
                lines.add("out-value", tracePath_ + " id=" + hex2(v.reportId) + " bits=" + std::to_string(v.bitSize) +
                                           " count=" + std::to_string(v.reportCount) + " range=" +
                                           (v.isRange ? "1" : "0") + " usage=" + hex4(v.usage));
            }
            for (const auto& b : c.outputButtonCaps) {
                lines.add("out-button", tracePath_ + " id=" + hex2(b.reportId) + " range=" + (b.isRange ? "1" : "0") +
                                            " usage=" + hex4(b.usage));
            }
        }
    });
    return result;
}

HostResult<std::u16string> RecordingHidHandle::productString() {
    auto result = handle_->productString();
    // The text is passed through hidtext::hostToUtf8 and then token-encoded.
    const std::string rest = result.ok() ? "ok " + HidTraceText::token(hidtext::hostToUtf8(*result.value))
                                         : "error " + std::to_string(result.error);
    writer_->with([&](HidTraceWriter::Lines& lines) { lines.addOnce("product", tracePath_ + " " + rest); });
    return result;
}

HostResult<std::vector<std::uint8_t>> RecordingHidHandle::reportDescriptor() { return handle_->reportDescriptor(); }

HidReadResult RecordingHidHandle::read(std::size_t maxLength, std::chrono::milliseconds timeout) {
    HidReadResult result = handle_->read(maxLength, timeout);
    // Time-outs, stops and closes are the caller's doing, not the device's.
    if (result.status == HidIoStatus::Timeout || result.status == HidIoStatus::Stopped ||
        result.status == HidIoStatus::Closed) {
        return result;
    }
    writer_->with([&](HidTraceWriter::Lines& lines) {
        // Only Ok, Gone, TransferFailed and Error reach here; bytes follow only when data came
        // back.
        std::string rest = name_ + " " + HidTraceText::outcome(result.status, result.error);
        if (!result.data.empty()) rest += " " + HidTraceText::bytes(result.data);
        lines.add("read", rest);
    });
    return result;
}

HidWriteResult RecordingHidHandle::write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) {
    // An empty report is passed on unrecorded, without taking the writer's lock.
    if (report.empty()) return handle_->write(report, timeout);
    HidWriteResult result;
    // The lock is held across the write: the answer, read on another thread,
    // must come after its request in the trace.
    writer_->with([&](HidTraceWriter::Lines& lines) {
        result = handle_->write(report, timeout);
        lines.add("write", name_ + " " + HidTraceText::outcome(result.status, result.error) + " " +
                               HidTraceText::bytes(report));
    });
    return result;
}

void RecordingHidHandle::close() {
    handle_->close();
    // The inner close runs every time, but only the first call writes "close".
    if (closed_.exchange(true)) return;
    writer_->with([&](HidTraceWriter::Lines& lines) { lines.add("close", name_); });
}

}  // namespace devio
