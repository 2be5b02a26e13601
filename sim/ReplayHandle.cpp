/*
 * Answers node queries from the recorded facts of the handle's path, which are looked up anew on
 * each call. Reads and writes go to the backend under the handle id, so the replay decides what
 * they return.
 */
#include "sim/ReplayHandle.h"

namespace sim {

namespace {

// What a node the recording holds no answer for gives.
constexpr devio::HostError kIo = 5;

}  // namespace

ReplayHandle::ReplayHandle(std::shared_ptr<ReplayBackend> backend, std::uint64_t id, std::string path)
    : backend_(std::move(backend)), id_(id), path_(std::move(path)) {}

ReplayHandle::~ReplayHandle() { backend_->release(id_); }

devio::HostResult<devio::HidAttributes> ReplayHandle::attributes() {
    const devio::HidTraceNode* n = backend_->node(path_);
    if (!n || !n->attributes) return devio::HostResult<devio::HidAttributes>::failure(kIo);
    return *n->attributes;
}

devio::HidCapsResult ReplayHandle::capabilities() {
    const devio::HidTraceNode* n = backend_->node(path_);
    if (n && n->caps) return *n->caps;
    // Without recorded capabilities, the result names the preparsed-data step as failed and
    // carries kIo.
    devio::HidCapsResult r;
    r.failedStep = devio::HidCapsStep::PreparsedData;
    r.error = kIo;
    return r;
}

devio::HostResult<std::u16string> ReplayHandle::productString() {
    const devio::HidTraceNode* n = backend_->node(path_);
    if (!n || !n->product) return devio::HostResult<std::u16string>::failure(kIo);
    return *n->product;
}

devio::HostResult<std::vector<std::uint8_t>> ReplayHandle::reportDescriptor() {
    const devio::HidTraceNode* n = backend_->node(path_);
    if (!n || !n->descriptor) return devio::HostResult<std::vector<std::uint8_t>>::failure(0);
    return devio::HostResult<std::vector<std::uint8_t>>::success(*n->descriptor);
}

devio::HidReadResult ReplayHandle::read(std::size_t maxLength, std::chrono::milliseconds timeout) {
    return backend_->read(id_, maxLength, timeout);
}

devio::HidWriteResult ReplayHandle::write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) {
    (void)timeout;  // the recorded outcome decides
    return backend_->write(id_, report);
}

}  // namespace sim
