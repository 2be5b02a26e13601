/*
 * Implements a GATT connection to one Bluetooth LE device over an open device file, calling the
 * stack's GATT functions that the host looks up by name. Lists and values are read with the API's
 * two-call pattern in list and fetch, then turned into the library's records by GattApiRecords.
 * Value-change callbacks live in one process-wide table keyed by registration number, which is
 * what the stack is handed as context; close, unregistration and the stack's callback all meet
 * there. fileMutex_ lets calls share the file while close takes it alone, and open_ makes close
 * run once.
 */
#include "devio/platform/windows/WindowsGattHandle.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "devio/platform/DeliveryGate.h"
#include "devio/platform/windows/GattApiRecords.h"
#include "devio/platform/windows/WindowsGattHost.h"

namespace devio {

namespace {

namespace ble = platform::ble;
using platform::GattApiRecords;

// Builds the HRESULT the stack gives for a Win32 error. Example: ERROR_MORE_DATA (234) gives
// 0x800700EA; zero also gives a failure value.
constexpr HRESULT fromWin32(DWORD error) {
    return static_cast<HRESULT>((error & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

// A first call returns this when the buffer is too small; list treats kNotFound as nothing to
// list.
constexpr HRESULT kMoreData = fromWin32(ERROR_MORE_DATA);
constexpr HRESULT kNotFound = fromWin32(ERROR_NOT_FOUND);
// A list or value that keeps changing between the two calls is given up.
constexpr int kFetchAttempts = 3;

// closed, invalid and failed give uniform failures for a closed handle, a record with no raw form,
// and a stack HRESULT passed through as the error number.
template <typename T>
HostResult<T> closed() {
    return HostResult<T>::failure(ERROR_DEVICE_NOT_CONNECTED);
}

template <typename T>
HostResult<T> invalid() {
    return HostResult<T>::failure(ERROR_INVALID_PARAMETER);
}

template <typename T>
HostResult<T> failed(HRESULT result) {
    return HostResult<T>::failure(static_cast<HostError>(result));
}

// Converts every raw entry with convert, or passes a listing failure on unchanged.
template <typename Record, typename Raw, typename Convert>
HostResult<std::vector<Record>> records(const HostResult<std::vector<Raw>>& listed, Convert convert) {
    if (!listed.ok()) return HostResult<std::vector<Record>>::failure(listed.error);
    std::vector<Record> out;
    for (const Raw& raw : *listed.value) out.push_back(convert(raw));
    return HostResult<std::vector<Record>>::success(std::move(out));
}

// The value callbacks of every handle, by registration: the stack is handed
// the number, never an address that could be gone when it calls.
struct ValueCallbacks {
    // Guards next and entries.
    std::mutex mutex;
    // Numbers start at 1 and only count up, so a late call carrying an old number finds nothing.
    GattRegistrationId next = 1;
    // Each entry holds the characteristic id handed to valueEvent, together with the callback.
    std::map<GattRegistrationId, std::pair<std::string, IGattHandle::ValueCallback>> entries;
    DeliveryGate gate;  // a removed callback is neither called nor still running
};

// Never destroyed: the stack may still call while the process ends.
ValueCallbacks& valueCallbacks() {
    static auto* callbacks = new ValueCallbacks;
    return *callbacks;
}

GattRegistrationId addValueCallback(const std::string& characteristic, IGattHandle::ValueCallback callback) {
    ValueCallbacks& callbacks = valueCallbacks();
    std::lock_guard lock(callbacks.mutex);
    const GattRegistrationId id = callbacks.next++;
    // The entry exists before the stack registration, so even the first event finds it.
    callbacks.entries[id] = {characteristic, std::move(callback)};
    return id;
}

void removeValueCallback(GattRegistrationId id) {
    ValueCallbacks& callbacks = valueCallbacks();
    {
        std::lock_guard lock(callbacks.mutex);
        // The entry goes first, so deliveries that start afterwards find nothing.
        callbacks.entries.erase(id);
    }
    // Then waits for any delivery in flight, so the callback is not running once this returns.
    callbacks.gate.waitForDelivery();
}

std::optional<std::pair<std::string, IGattHandle::ValueCallback>> valueCallback(GattRegistrationId id) {
    ValueCallbacks& callbacks = valueCallbacks();
    std::lock_guard lock(callbacks.mutex);
    const auto found = callbacks.entries.find(id);
    if (found == callbacks.entries.end()) return std::nullopt;
    // Returns a copy, so the callback runs with the table unlocked.
    return found->second;
}

void CALLBACK onValueChanged(ble::BTH_LE_GATT_EVENT_TYPE type, PVOID eventOut, PVOID context) {
    // Only value-change events are handled.
    if (type != ble::CharacteristicValueChangedEvent) return;
    const auto* raw = static_cast<const ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT*>(eventOut);
    // context carries the registration number, never a pointer.
    const auto id = static_cast<GattRegistrationId>(reinterpret_cast<std::uintptr_t>(context));
    // Nothing may unwind into the Bluetooth stack.
    try {
        // Delivery passes through the gate so that removeValueCallback can wait for it. The entry
        // is looked up inside the gate, so a removal that finished first is seen.
        valueCallbacks().gate.deliver([&] {
            const auto entry = valueCallback(id);
            if (!entry) return;
            // valueEvent may decline a raw event, and then nothing is called.
            if (const auto event = GattApiRecords::valueEvent(raw, entry->first)) entry->second(*event);
        });
    } catch (...) {
    }
}

}  // namespace

// watchRemoval needs the object to be owned by a shared_ptr, because it uses weak_from_this;
// otherwise the removal callback finds nothing to close.
WindowsGattHandle::WindowsGattHandle(std::shared_ptr<WindowsGattHost> host, platform::UniqueHandle file,
                                     std::string path)
    : host_(std::move(host)), path_(std::move(path)), file_(std::move(file)) {}

WindowsGattHandle::~WindowsGattHandle() { close(); }

void WindowsGattHandle::watchRemoval() {
    // The callback holds only a weak reference, so a removal that arrives after the handle is
    // destroyed does nothing.
    const GattRegistrationId id = host_->watchRemoval(file_.get(), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->close();
    });
    bool stale = false;
    {
        std::lock_guard lock(mutex_);
        // Closed meanwhile: close found nothing to unwatch.
        stale = !open_;
        removal_ = stale ? 0 : id;
    }
    // A zero id is never unwatched.
    if (stale && id != 0) host_->unwatchRemoval(id);
}

void WindowsGattHandle::close() {
    // The exchange lets only the first caller go on; later or concurrent calls return at once,
    // possibly before the first has finished.
    if (!open_.exchange(false)) return;
    // Exclusive: waits until every call sharing the file has returned, and calls that come later
    // then see open_ false.
    std::unique_lock use(fileMutex_);
    std::map<GattRegistrationId, ble::BLUETOOTH_GATT_EVENT_HANDLE> registrations;
    GattRegistrationId removal = 0;
    {
        std::lock_guard lock(mutex_);
        // Registrations are taken under mutex_ and unregistered outside it; each callback is
        // removed and awaited before its stack registration is dropped.
        registrations.swap(registrations_);
        removal = std::exchange(removal_, 0);
    }
    for (const auto& [id, event] : registrations) {
        removeValueCallback(id);
        unregisterEvent(event);
    }
    if (removal != 0) host_->unwatchRemoval(removal);
    // The file closes last, once nothing registered on it remains.
    file_.reset();
}

// ---- the two-call pattern ----

template <typename Raw, typename Call>
HostResult<std::vector<Raw>> WindowsGattHandle::list(Call call) {
    using Result = HostResult<std::vector<Raw>>;
    // Runs up to kFetchAttempts rounds: ask for the count, then fill a buffer of that size. A
    // count that grows in between starts a new round.
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        USHORT count = 0;
        HRESULT result = call(0, nullptr, &count);
        // The host answers "not found" where there is nothing to list.
        if (result == kNotFound || (SUCCEEDED(result) && count == 0)) return Result::success({});
        // A first call that succeeds with entries is reported as E_UNEXPECTED; any other failure
        // is passed on.
        if (result != kMoreData) return failed<std::vector<Raw>>(FAILED(result) ? result : E_UNEXPECTED);
        std::vector<Raw> buffer(count);
        USHORT actual = 0;
        result = call(count, buffer.data(), &actual);
        if (result == kMoreData) continue;
        if (FAILED(result)) return failed<std::vector<Raw>>(result);
        // actual is never trusted beyond the buffer. Example: count 4 with actual 6 keeps 4
        // entries, and actual 2 keeps 2.
        buffer.resize(std::min(actual, count));
        return Result::success(std::move(buffer));
    }
    // When every round saw the list grow, the result is ERROR_MORE_DATA's HRESULT.
    return failed<std::vector<Raw>>(kMoreData);
}

template <typename Call>
HostResult<std::vector<std::uint8_t>> WindowsGattHandle::fetch(Call call, std::size_t minimum) {
    using Result = HostResult<std::vector<std::uint8_t>>;
    // Applies the same pattern to one value, sized in bytes.
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        USHORT required = 0;
        HRESULT result = call(0, nullptr, &required);
        // A first call that succeeds without a buffer means an empty value.
        if (SUCCEEDED(result)) return Result::success({});
        if (result != kMoreData) return failed<std::vector<std::uint8_t>>(result);
        // The buffer is at least minimum bytes. Example: required 2 with minimum 8 allocates 8.
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(required, minimum));
        result = call(static_cast<ULONG>(buffer.size()), buffer.data(), &required);
        if (result == kMoreData) continue;
        if (FAILED(result)) return failed<std::vector<std::uint8_t>>(result);
        // The buffer is returned at its allocated size.
        return Result::success(std::move(buffer));
    }
    return failed<std::vector<std::uint8_t>>(kMoreData);
}

// ---- discovery ----

HostResult<std::vector<GattServiceRecord>> WindowsGattHandle::services() {
    using Raw = ble::BTH_LE_GATT_SERVICE;
    // Shared lock first, then open_, so close cannot take the file away during the call.
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<std::vector<GattServiceRecord>>();
    HostError error = 0;
    // Entry points are looked up on every call; a missing one fails with the host's error.
    const auto get = host_->function<ble::PFN_BluetoothGATTGetServices>("BluetoothGATTGetServices", error);
    if (get == nullptr) return HostResult<std::vector<GattServiceRecord>>::failure(error);
    const auto listed = list<Raw>([&](USHORT count, Raw* buffer, USHORT* actual) {
        return get(file_.get(), count, buffer, actual, ble::BLUETOOTH_GATT_FLAG_NONE);
    });
    return records<GattServiceRecord>(listed, &GattApiRecords::service);
}

HostResult<std::vector<GattServiceRecord>> WindowsGattHandle::includedServices(const GattServiceRecord& service) {
    using Raw = ble::BTH_LE_GATT_SERVICE;
    // A service record with no raw form from this API is refused before the file is touched.
    auto parent = GattApiRecords::rawService(service);
    if (!parent) return invalid<std::vector<GattServiceRecord>>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<std::vector<GattServiceRecord>>();
    HostError error = 0;
    const auto get =
        host_->function<ble::PFN_BluetoothGATTGetIncludedServices>("BluetoothGATTGetIncludedServices", error);
    if (get == nullptr) return HostResult<std::vector<GattServiceRecord>>::failure(error);
    const auto listed = list<Raw>([&](USHORT count, Raw* buffer, USHORT* actual) {
        // The raw parent stays in the optional for the whole listing, so the pointer stays valid
        // across both calls.
        return get(file_.get(), &*parent, count, buffer, actual, ble::BLUETOOTH_GATT_FLAG_NONE);
    });
    return records<GattServiceRecord>(listed, &GattApiRecords::service);
}

HostResult<std::vector<GattCharacteristicRecord>> WindowsGattHandle::characteristics(const GattServiceRecord& service) {
    using Raw = ble::BTH_LE_GATT_CHARACTERISTIC;
    auto parent = GattApiRecords::rawService(service);
    if (!parent) return invalid<std::vector<GattCharacteristicRecord>>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<std::vector<GattCharacteristicRecord>>();
    HostError error = 0;
    const auto get =
        host_->function<ble::PFN_BluetoothGATTGetCharacteristics>("BluetoothGATTGetCharacteristics", error);
    if (get == nullptr) return HostResult<std::vector<GattCharacteristicRecord>>::failure(error);
    const auto listed = list<Raw>([&](USHORT count, Raw* buffer, USHORT* actual) {
        return get(file_.get(), &*parent, count, buffer, actual, ble::BLUETOOTH_GATT_FLAG_NONE);
    });
    return records<GattCharacteristicRecord>(listed, &GattApiRecords::characteristic);
}

HostResult<std::vector<GattDescriptorRecord>> WindowsGattHandle::descriptors(const GattCharacteristicRecord& c) {
    using Raw = ble::BTH_LE_GATT_DESCRIPTOR;
    auto parent = GattApiRecords::rawCharacteristic(c);
    if (!parent) return invalid<std::vector<GattDescriptorRecord>>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<std::vector<GattDescriptorRecord>>();
    HostError error = 0;
    const auto get = host_->function<ble::PFN_BluetoothGATTGetDescriptors>("BluetoothGATTGetDescriptors", error);
    if (get == nullptr) return HostResult<std::vector<GattDescriptorRecord>>::failure(error);
    const auto listed = list<Raw>([&](USHORT count, Raw* buffer, USHORT* actual) {
        return get(file_.get(), &*parent, count, buffer, actual, ble::BLUETOOTH_GATT_FLAG_NONE);
    });
    // Descriptors carry their characteristic's id into their records.
    return records<GattDescriptorRecord>(listed, [&](const Raw& raw) { return GattApiRecords::descriptor(raw, c.id); });
}

// ---- values ----

HostResult<std::vector<std::uint8_t>> WindowsGattHandle::readCharacteristic(const GattCharacteristicRecord& c) {
    using Bytes = std::vector<std::uint8_t>;
    auto raw = GattApiRecords::rawCharacteristic(c);
    if (!raw) return invalid<Bytes>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<Bytes>();
    HostError error = 0;
    const auto get =
        host_->function<ble::PFN_BluetoothGATTGetCharacteristicValue>("BluetoothGATTGetCharacteristicValue", error);
    if (get == nullptr) return HostResult<Bytes>::failure(error);
    // The minimum leaves room for the value record's own type even when the stack asks for less.
    const auto record = fetch(
        [&](ULONG size, void* buffer, USHORT* required) {
            return get(file_.get(), &*raw, size, static_cast<ble::BTH_LE_GATT_CHARACTERISTIC_VALUE*>(buffer), required,
                       ble::BLUETOOTH_GATT_FLAG_NONE);
        },
        sizeof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE));
    if (!record.ok()) return record;
    // The raw value record is unpacked into the value bytes.
    return HostResult<Bytes>::success(GattApiRecords::characteristicValue(record.value->data(), record.value->size()));
}

HostResult<std::vector<std::uint8_t>> WindowsGattHandle::readDescriptor(const GattDescriptorRecord& d) {
    using Bytes = std::vector<std::uint8_t>;
    auto raw = GattApiRecords::rawDescriptor(d);
    if (!raw) return invalid<Bytes>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<Bytes>();
    HostError error = 0;
    const auto get =
        host_->function<ble::PFN_BluetoothGATTGetDescriptorValue>("BluetoothGATTGetDescriptorValue", error);
    if (get == nullptr) return HostResult<Bytes>::failure(error);
    const auto record = fetch(
        [&](ULONG size, void* buffer, USHORT* required) {
            return get(file_.get(), &*raw, size, static_cast<ble::BTH_LE_GATT_DESCRIPTOR_VALUE*>(buffer), required,
                       ble::BLUETOOTH_GATT_FLAG_NONE);
        },
        sizeof(ble::BTH_LE_GATT_DESCRIPTOR_VALUE));
    if (!record.ok()) return record;
    return HostResult<Bytes>::success(GattApiRecords::descriptorValue(record.value->data(), record.value->size()));
}

HostResult<bool> WindowsGattHandle::setNotifications(const GattDescriptorRecord& d, bool enabled) {
    auto raw = GattApiRecords::rawDescriptor(d);
    // Only a client configuration descriptor can switch notifications.
    if (!raw || d.type != GattDescriptorType::ClientConfiguration) return invalid<bool>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<bool>();
    HostError error = 0;
    const auto set =
        host_->function<ble::PFN_BluetoothGATTSetDescriptorValue>("BluetoothGATTSetDescriptorValue", error);
    if (set == nullptr) return HostResult<bool>::failure(error);
    // GattApiRecords builds the descriptor value from the flag.
    ble::BTH_LE_GATT_DESCRIPTOR_VALUE value = GattApiRecords::clientConfiguration(enabled);
    const HRESULT result = set(file_.get(), &*raw, &value, ble::BLUETOOTH_GATT_FLAG_NONE);
    if (FAILED(result)) return failed<bool>(result);
    return HostResult<bool>::success(true);
}

HostResult<bool> WindowsGattHandle::write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                                          GattWriteKind kind) {
    auto raw = GattApiRecords::rawCharacteristic(c);
    if (!raw) return invalid<bool>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<bool>();
    HostError error = 0;
    const auto set =
        host_->function<ble::PFN_BluetoothGATTSetCharacteristicValue>("BluetoothGATTSetCharacteristicValue", error);
    if (set == nullptr) return HostResult<bool>::failure(error);
    // The value is packed into a value record held in a byte vector, which is cast to the record
    // type for the call.
    std::vector<std::uint8_t> record = GattApiRecords::characteristicValueRecord(value);
    // The write kind becomes the call's flags, and the reliable-write context is 0.
    const HRESULT result =
        set(file_.get(), &*raw, reinterpret_cast<ble::BTH_LE_GATT_CHARACTERISTIC_VALUE*>(record.data()), 0,
            GattApiRecords::writeFlags(kind));
    if (FAILED(result)) return failed<bool>(result);
    return HostResult<bool>::success(true);
}

// ---- value changes ----

HostResult<GattRegistrationId> WindowsGattHandle::registerValueChanged(const GattCharacteristicRecord& c,
                                                                       ValueCallback callback) {
    auto raw = GattApiRecords::rawCharacteristic(c);
    if (!raw) return invalid<GattRegistrationId>();
    std::shared_lock use(fileMutex_);
    if (!open_) return closed<GattRegistrationId>();
    HostError error = 0;
    const auto registerEvent =
        host_->function<ble::PFN_BluetoothGATTRegisterEvent>("BluetoothGATTRegisterEvent", error);
    if (registerEvent == nullptr) return HostResult<GattRegistrationId>::failure(error);
    // The callback is entered before the stack registration, so an event that arrives before
    // registerEvent returns is still delivered.
    const GattRegistrationId id = addValueCallback(c.id, std::move(callback));
    ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT_REGISTRATION registration{};
    // Each registration covers one characteristic and has its own number and stack handle.
    registration.NumCharacteristics = 1;
    registration.Characteristics[0] = *raw;
    ble::BLUETOOTH_GATT_EVENT_HANDLE event = nullptr;
    // The stack keeps only onValueChanged and the number.
    const HRESULT result =
        registerEvent(file_.get(), ble::CharacteristicValueChangedEvent, &registration, &onValueChanged,
                      reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(id)), &event, ble::BLUETOOTH_GATT_FLAG_NONE);
    if (FAILED(result)) {
        // A failed registration takes the table entry back out.
        removeValueCallback(id);
        return failed<GattRegistrationId>(result);
    }
    std::lock_guard lock(mutex_);
    // This still runs under the shared file lock, so close cannot have swapped registrations_ out
    // yet and will unregister this one.
    registrations_[id] = event;
    return HostResult<GattRegistrationId>::success(id);
}

HostResult<bool> WindowsGattHandle::unregisterValueChanged(GattRegistrationId registration) {
    ble::BLUETOOTH_GATT_EVENT_HANDLE event = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = registrations_.find(registration);
        // A number that is unknown, already unregistered or cleared by close is refused.
        if (found == registrations_.end()) return invalid<bool>();
        event = found->second;
        registrations_.erase(found);
    }
    // Same order as close: the callback is removed and awaited, then the stack registration is
    // dropped.
    removeValueCallback(registration);
    const HRESULT result = unregisterEvent(event);
    if (FAILED(result)) return failed<bool>(result);
    return HostResult<bool>::success(true);
}

HRESULT WindowsGattHandle::unregisterEvent(ble::BLUETOOTH_GATT_EVENT_HANDLE event) {
    HostError error = 0;
    const auto unregister =
        host_->function<ble::PFN_BluetoothGATTUnregisterEvent>("BluetoothGATTUnregisterEvent", error);
    // A missing entry point becomes the HRESULT of the lookup's Win32 error.
    if (unregister == nullptr) return fromWin32(error);
    return unregister(event, ble::BLUETOOTH_GATT_FLAG_NONE);
}

std::string WindowsGattHandle::modalias() {
    // A closed handle gives an empty modalias; an open one derives it from the device path alone.
    if (!open_) return {};
    return GattApiRecords::modalias(path_);
}

}  // namespace devio
