/*
 * Forwards each HID handle call to the shared SimBackend under this handle's node id. The
 * destructor calls release rather than close. stopRead and resetStop are the same backend setStop
 * call, with true and false.
 */
#include "sim/SimHandle.h"

namespace sim {

SimHandle::SimHandle(std::shared_ptr<SimBackend> backend, std::uint64_t id, std::string path)
    : backend_(std::move(backend)), id_(id), path_(std::move(path)) {}

SimHandle::~SimHandle() { backend_->release(id_); }

devio::HostResult<devio::HidAttributes> SimHandle::attributes() { return backend_->attributes(id_); }

devio::HidCapsResult SimHandle::capabilities() { return backend_->capabilities(id_); }

devio::HostResult<std::u16string> SimHandle::productString() { return backend_->productString(id_); }

devio::HidReadResult SimHandle::read(std::size_t maxLength, std::chrono::milliseconds timeout) {
    return backend_->read(id_, maxLength, timeout);
}

void SimHandle::stopRead() { backend_->setStop(id_, true); }

void SimHandle::resetStop() { backend_->setStop(id_, false); }

devio::HidWriteResult SimHandle::write(const std::vector<std::uint8_t>& report, std::chrono::milliseconds timeout) {
    return backend_->write(id_, report, timeout);
}

void SimHandle::close() { backend_->close(id_); }

bool SimHandle::isOpen() const { return backend_->isOpen(id_); }

}  // namespace sim
