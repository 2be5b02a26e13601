/*
 * Answers the questions of an opened GATT service from the recorded facts of its path, and passes
 * notification switches, value registrations and writes on to the replay backend under this
 * handle's id. Each query first asks the backend whether the handle is still open, then fetches
 * the facts for the path afresh. A closed handle fails with kNoDevice; a question the recording
 * holds no answer for fails with kIo.
 */
#include "sim/ReplayGattHandle.h"

namespace sim {

namespace {

// What a closed handle gives, and a question the recording holds no answer for.
constexpr devio::HostError kNoDevice = 19;
constexpr devio::HostError kIo = 5;

// The recorded answer filed under key; when there is none, the failure of
// a closed handle or of a question the recording cannot answer.
template <typename T>
devio::HostResult<T> lookUp(bool open, const devio::HidTraceGattService* facts,
                            const std::map<std::string, devio::HostResult<T>> devio::HidTraceGattService::*answers,
                            const std::string& key) {
    // The open check comes first, so a closed handle reports kNoDevice even when the recording has
    // no facts for its path.
    if (!open) return devio::HostResult<T>::failure(kNoDevice);
    if (!facts) return devio::HostResult<T>::failure(kIo);
    // answers picks which map of the facts to search. For example, includedServices passes
    // &HidTraceGattService::included and looks up service.id there.
    const auto found = (facts->*answers).find(key);
    return found == (facts->*answers).end() ? devio::HostResult<T>::failure(kIo) : found->second;
}

}  // namespace

ReplayGattHandle::ReplayGattHandle(std::shared_ptr<ReplayBackend> backend, std::uint64_t id, std::string path)
    : backend_(std::move(backend)), id_(id), path_(std::move(path)) {}

// Tells the backend the handle object is gone, so it forgets the id. backend_ keeps the backend
// alive until this runs.
ReplayGattHandle::~ReplayGattHandle() { backend_->gatt().release(id_); }

const devio::HidTraceGattService* ReplayGattHandle::facts() const { return backend_->gatt().service(path_); }

devio::HostResult<std::vector<devio::GattServiceRecord>> ReplayGattHandle::services() {
    using Result = devio::HostResult<std::vector<devio::GattServiceRecord>>;
    if (!isOpen()) return Result::failure(kNoDevice);
    const devio::HidTraceGattService* f = facts();
    // The service list is optional in the facts, so a recording without one fails with kIo even
    // while the handle is open.
    return f && f->services ? *f->services : Result::failure(kIo);
}

devio::HostResult<std::vector<devio::GattServiceRecord>> ReplayGattHandle::includedServices(
    const devio::GattServiceRecord& service) {
    return lookUp(isOpen(), facts(), &devio::HidTraceGattService::included, service.id);
}

devio::HostResult<std::vector<devio::GattCharacteristicRecord>> ReplayGattHandle::characteristics(
    const devio::GattServiceRecord& service) {
    return lookUp(isOpen(), facts(), &devio::HidTraceGattService::characteristics, service.id);
}

devio::HostResult<std::vector<devio::GattDescriptorRecord>> ReplayGattHandle::descriptors(
    const devio::GattCharacteristicRecord& c) {
    return lookUp(isOpen(), facts(), &devio::HidTraceGattService::descriptors, c.id);
}

devio::HostResult<std::vector<std::uint8_t>> ReplayGattHandle::readCharacteristic(
    const devio::GattCharacteristicRecord& c) {
    // Characteristic and descriptor values share the one values map, keyed by their id.
    return lookUp(isOpen(), facts(), &devio::HidTraceGattService::values, c.id);
}

devio::HostResult<std::vector<std::uint8_t>> ReplayGattHandle::readDescriptor(const devio::GattDescriptorRecord& d) {
    return lookUp(isOpen(), facts(), &devio::HidTraceGattService::values, d.id);
}

// The descriptor and the flag are not passed on, so the backend sees only that this handle
// switched notifications.
devio::HostResult<bool> ReplayGattHandle::setNotifications(const devio::GattDescriptorRecord& /*d*/, bool /*enabled*/) {
    return backend_->gatt().setNotifications(id_);
}

devio::HostResult<devio::GattRegistrationId> ReplayGattHandle::registerValueChanged(
    const devio::GattCharacteristicRecord& c, ValueCallback callback) {
    return backend_->gatt().registerValueChanged(id_, c.id, std::move(callback));
}

devio::HostResult<bool> ReplayGattHandle::unregisterValueChanged(devio::GattRegistrationId registration) {
    return backend_->gatt().unregisterValueChanged(registration);
}

devio::HostResult<bool> ReplayGattHandle::write(const devio::GattCharacteristicRecord& c,
                                                const std::vector<std::uint8_t>& value, devio::GattWriteKind kind) {
    // Goes through ReplayBackend rather than gatt(), so the write is matched against the recording
    // like any other.
    return backend_->gattWrite(id_, c.id, value, kind);
}

std::string ReplayGattHandle::modalias() {
    const devio::HidTraceGattService* f = facts();
    // Gives an empty string rather than a failure when the handle is closed, the facts are missing
    // or they hold no modalias.
    return isOpen() && f && f->modalias ? *f->modalias : std::string();
}

}  // namespace sim
