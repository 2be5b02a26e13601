/*
 * Implements the GATT handle interface by forwarding each call to the shared backend with this
 * handle's id. Record arguments are reduced to the string ids the backend works with.
 * includedServices is the one call that does not forward: apart from an open check, it answers by
 * itself.
 */
#include "sim/SimGattHandle.h"

#include "sim/SimBackend.h"

namespace sim {

SimGattHandle::SimGattHandle(std::shared_ptr<SimGattBackend> backend, std::uint64_t id, std::string path)
    : backend_(std::move(backend)), id_(id), path_(std::move(path)) {}

// The handle closes its id again here even after an explicit close(), so the backend's close can
// see the same id twice.
SimGattHandle::~SimGattHandle() { backend_->close(id_); }

devio::HostResult<std::vector<devio::GattServiceRecord>> SimGattHandle::services() { return backend_->services(id_); }

devio::HostResult<std::vector<devio::GattServiceRecord>> SimGattHandle::includedServices(
    const devio::GattServiceRecord& /*service*/) {
    // A closed or unknown handle fails with kSimErrNoDevice; an open one always gets an empty
    // list.
    if (!isOpen()) return devio::HostResult<std::vector<devio::GattServiceRecord>>::failure(kSimErrNoDevice);
    return devio::HostResult<std::vector<devio::GattServiceRecord>>::success({});
}

devio::HostResult<std::vector<devio::GattCharacteristicRecord>> SimGattHandle::characteristics(
    const devio::GattServiceRecord& service) {
    return backend_->characteristics(id_, service.id);
}

devio::HostResult<std::vector<devio::GattDescriptorRecord>> SimGattHandle::descriptors(
    const devio::GattCharacteristicRecord& c) {
    return backend_->descriptors(id_, c.id);
}

devio::HostResult<std::vector<std::uint8_t>> SimGattHandle::readCharacteristic(const devio::GattCharacteristicRecord& c) {
    return backend_->readCharacteristic(id_, c.id);
}

devio::HostResult<std::vector<std::uint8_t>> SimGattHandle::readDescriptor(const devio::GattDescriptorRecord& d) {
    return backend_->readDescriptor(id_, d.id);
}

devio::HostResult<bool> SimGattHandle::setNotifications(const devio::GattDescriptorRecord& d, bool enabled) {
    // Notifications are switched by the characteristic the descriptor belongs to, not by the
    // descriptor's own id.
    return backend_->setNotifications(id_, d.characteristicId, enabled);
}

devio::HostResult<devio::GattRegistrationId> SimGattHandle::registerValueChanged(
    const devio::GattCharacteristicRecord& c, ValueCallback callback) {
    return backend_->registerValueChanged(id_, c.id, std::move(callback));
}

devio::HostResult<bool> SimGattHandle::unregisterValueChanged(devio::GattRegistrationId registration) {
    return backend_->unregisterValueChanged(id_, registration);
}

devio::HostResult<bool> SimGattHandle::write(const devio::GattCharacteristicRecord& c,
                                             const std::vector<std::uint8_t>& value, devio::GattWriteKind kind) {
    return backend_->write(id_, c.id, value, kind);
}

std::string SimGattHandle::modalias() { return backend_->modalias(id_); }

void SimGattHandle::close() { backend_->close(id_); }

bool SimGattHandle::isOpen() const { return backend_->isOpen(id_); }

}  // namespace sim
