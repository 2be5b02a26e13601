/*
 * GattDevice talks to one GATT service path through a host handle. open discovers, once per
 * object, the I/O characteristics and client-configuration descriptors to use, and reads the
 * product id. It registers value-changed callbacks when a Read subscriber wants them; close undoes
 * the registration and releases the handle. write turns notifications on or off as gatt_blocked
 * dictates, checks the report length, and sends the payload outside the lock, reporting outcomes
 * through onWrite. Host value events arrive in gatt_event, which turns them into onRead. mutex_
 * guards open state, the handle and the discovery results, and methods named with _locked expect
 * it held.
 */
#include "devio/hardware/GattDevice.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/GattBlocked.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/GattBus.h"
#include "devio/hardware/GattReport.h"
#include "devio/hardware/GattText.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {

constexpr const char* kTag = "Untagged";
// The largest report, in bytes, that write accepts.
constexpr std::size_t kMaxReportLength = 20;

// "-bt- 0x0 [R]: 11 ff ..." as one line, cut like the host's 256-character buffer.
std::string traffic_line(const char* direction, const std::vector<Byte>& bytes) {
    // Each byte adds three characters, and the loop stops before the line could reach 256. For
    // example, "-bt- 0x0 [R]: " is 14 characters, so at most 80 bytes are shown and the line ends
    // at 254 characters.
    std::string line = "-bt- 0x0 ";
    line += direction;
    char byte[8];
    for (const Byte b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", b);
        if (line.size() + 3 >= 256) break;
        line += byte;
    }
    return line;
}

void log_uuid(const char* fn, const char* short_format, const char* long_format, const std::string& uuid,
              std::uint16_t attr) {
    // Uses the short-number format when gatttext::short_uuid yields a number, and the full UUID
    // text otherwise.
    if (const auto number = gatttext::short_uuid(uuid)) {
        xLogPrint(kTag, 2, fn, short_format, static_cast<unsigned>(*number), static_cast<int>(attr));
    } else {
        xLogPrint(kTag, 2, fn, long_format, uuid.c_str(), static_cast<int>(attr));
    }
}

}  // namespace

GattDevice::GattDevice(std::weak_ptr<GattBus> bus, std::weak_ptr<Win32Bus> hid_bus, std::shared_ptr<IGattHost> system,
                       std::string path)
    : bus_(std::move(bus)), hid_bus_(std::move(hid_bus)), system_(std::move(system)), path_(std::move(path)) {
    // No I/O happens here, and the device starts closed. A null system makes every later open fail
    // with CreateFileFailed.
    xLogPrint(kTag, 2, "devio::GattDevice::GattDevice", "GattDevice constructor");
}

GattDevice::~GattDevice() {
    xLogPrint(kTag, 2, "devio::GattDevice::~GattDevice", "GattDevice::~GattDevice enter");
    // Set before close, so any open_locked call from now on refuses at once.
    destructed_ = true;
    close();
    xLogPrint(kTag, 2, "devio::GattDevice::~GattDevice", "GattDevice::~GattDevice exit");
}

// Yields null once the owning GattBus is gone.
std::shared_ptr<IHardwareBus> GattDevice::bus() { return bus_.lock(); }

bool GattDevice::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool GattDevice::notifications_enabled() const {
    std::lock_guard lock(mutex_);
    return notifications_enabled_;
}

// ---- open ----

bool GattDevice::open() {
    std::lock_guard lock(mutex_);
    return open_locked();
}

// Callers hold mutex_. Every failure leaves the device closed with the thread error set.
bool GattDevice::open_locked() {
    constexpr const char* fn = "devio::GattDevice::open";
    if (destructed_) {
        xLogPrint(kTag, 2, fn, "GattDevice::open enter/exit (false, already destructed)");
        return false;
    }
    if (open_) {
        xLogPrint(kTag, 2, fn, "GattDevice::open exit (true, already open)");
        return true;
    }
    xLogPrint(kTag, 2, fn, "GattDevice::open enter");
    if (path_.empty()) {
        set_thread_error(NoFilePath);
        xLogPrint(kTag, 2, fn, "GattDevice::open exit (false, no filepath)");
        return false;
    }
    xLogPrint(kTag, 2, fn, "Opening device '%s'", path_.c_str());
    // A missing host is treated as an open failure with system error 0.
    const auto opened = system_ ? system_->open(path_) : HostResult<std::shared_ptr<IGattHandle>>::failure(0);
    if (!opened.ok() || !*opened.value) {
        set_thread_error(CreateFileFailed, opened.error, "CreateFile failed");
        xLogPrint(kTag, 2, fn, "GattDevice::open exit (false, CreateFile failed)");
        return false;
    }
    handle_ = *opened.value;
    open_ = true;
    // Discovery runs only on the first successful open. Later opens, even after a close, reuse the
    // lists found then.
    if (gatt_info_read_) {
        xLogPrint(kTag, 2, fn, "GattDevice::open already got GATT info");
    } else {
        xLogPrint(kTag, 2, fn, "GattDevice::open getting GATT info");
        if (!open_gatt_locked()) {
            // The discovery error is saved before close_locked and set again after it, so the
            // caller still sees it.
            const ThreadError error = thread_error();
            xLogPrint(kTag, 2, fn, "GattDevice::open exit (false, open_gatt error)");
            close_locked();
            set_thread_error(error.err, error.sys, error.str);
            return false;
        }
        // gatt_info_read_ is set only after discovery succeeds, so a failed discovery is tried
        // again on the next open.
        read_product_id(handle_);
        gatt_info_read_ = true;
    }
    // This only checks that the HID bus still exists; the locked pointer is not kept.
    if (!hid_bus_.lock()) {
        xLogPrint(kTag, 2, fn, "GattDevice::open could not lock bus to register handle");
        close_locked();
        set_thread_error(BusUnavailable);
        xLogPrint(kTag, 2, fn, "GattDevice::open exit (false, not a tavro collection usage code)");
        return false;
    }
    // The host closes the handle itself when the service leaves: no
    // registration with the HID bus is needed to notice it.
    if (read_wanted_ && !read_register_locked()) {
        const ThreadError error = thread_error();
        close_locked();
        xLogPrint(kTag, 2, fn, "GattDevice::open exit (false, could not register for read events)");
        set_thread_error(error.err, error.sys, error.str);
        return false;
    }
    xLogPrint(kTag, 2, fn, "GattDevice::open opened dev=%s", path_.c_str());
    xLogPrint(kTag, 2, fn, "GattDevice::open exit (true)");
    return true;
}

void GattDevice::read_product_id(const std::shared_ptr<IGattHandle>& handle) {
    // When no ids can be read from the modalias, pid_ keeps its former value.
    const auto ids = gatttext::modalias_ids(handle->modalias());
    if (!ids) return;
    xLogPrint(kTag, 2, "devio::GattDevice::open", "vid is %s and pid is %s", ids->vendor.c_str(), ids->product.c_str());
    pid_ = ids->product_id;
}

// ---- service discovery ----

bool GattDevice::open_gatt_locked() {
    constexpr const char* fn = "devio::GattDevice::open_gatt";
    // Both lists are cleared so a repeated discovery does not append duplicates.
    enable_descriptors_.clear();
    io_characteristics_.clear();
    const auto services = handle_->services();
    if (!services.ok()) {
        xLogPrint(kTag, 2, fn, "GATT     interface has no services (BluetoothGATTGetServices -> %x)", services.error);
    } else {
        xLogPrint(kTag, 2, fn, "GATT     interface has %d services", static_cast<int>(services.value->size()));
        for (const auto& service : *services.value) {
            log_uuid(fn, "GATT     service 0x%x attr=%d", "GATT     service %s attr=%d", service.uuid,
                     service.attributeHandle);
            const auto characteristics = handle_->characteristics(service);
            if (!characteristics.ok()) {
                xLogPrint(kTag, 2, fn, "GATT         has no characteristics (BluetoothGATTGetCharacteristics -> %x)",
                          characteristics.error);
            } else {
                xLogPrint(kTag, 2, fn, "GATT         has %d characteristics",
                          static_cast<int>(characteristics.value->size()));
                for (const auto& c : *characteristics.value) discover_characteristic(handle_, c);
            }
            const auto included = handle_->includedServices(service);
            if (included.ok()) {
                xLogPrint(kTag, 2, fn, "GATT        includes %d services", static_cast<int>(included.value->size()));
            } else {
                xLogPrint(kTag, 2, fn,
                          "GATT        does not include any services (BluetoothGATTGetIncludedServices -> %x)",
                          included.error);
            }
        }
    }
    // Open succeeds only when at least one I/O characteristic and one enable descriptor were
    // found. A handle listing no services therefore gives Failure.
    if (io_characteristics_.empty() || enable_descriptors_.empty()) {
        set_thread_error(Failure);
        return false;
    }
    return true;
}

void GattDevice::discover_characteristic(const std::shared_ptr<IGattHandle>& handle,
                                         const GattCharacteristicRecord& c) {
    constexpr const char* fn = "devio::GattDevice::open_gatt";
    const std::string flags = gatttext::flags(c.flags);
    const auto number = gatttext::short_uuid(c.uuid);
    if (number) {
        xLogPrint(kTag, 2, fn, "GATT         characteristic 0x%x attr=%d flags=%s", static_cast<unsigned>(*number),
                  static_cast<int>(c.attributeHandle), flags.c_str());
    } else {
        xLogPrint(kTag, 2, fn, "GATT         characteristic %s attr=%d flags=%s", c.uuid.c_str(),
                  static_cast<int>(c.attributeHandle), flags.c_str());
    }
    bool chosen = false;
    // Only a characteristic without a short number can match the two I/O UUIDs. A fixed-length
    // match sets fixed_length_, which later picks the input report format, the write payload and
    // write-with-response.
    if (!number && c.uuid == kGattIoFixedUuid) {
        xLogPrint(kTag, 2, fn, "GATT             will use this characteristic is TVR GATT I/O (fixed length)");
        io_characteristics_.push_back(c);
        fixed_length_ = true;
        chosen = true;
    } else if (!number && c.uuid == kGattIoVariableUuid) {
        xLogPrint(kTag, 2, fn, "GATT             will use this characteristic is TVR GATT I/O (variable length)");
        io_characteristics_.push_back(c);
        chosen = true;
    }
    // The characteristic value is read only for logging.
    const auto value = handle->readCharacteristic(c);
    if (!value.ok()) {
        xLogPrint(kTag, 2, fn, "GATT             has no characteristic value (BluetoothGATTGetCharacteristicValue -> %x)",
                  value.error);
    } else {
        const std::string text = gatttext::hex(*value.value);
        xLogPrint(kTag, 2, fn, "GATT             has %d byte characteristics value %s",
                  static_cast<int>(value.value->size()), text.c_str());
        xLogPrint(kTag, 2, fn, "GATT                 decoded as size=%d value=%s",
                  static_cast<int>(value.value->size()), text.c_str());
    }
    // chosen decides whether this characteristic's client-configuration descriptors are kept for
    // enabling notifications.
    discover_descriptors(handle, c, chosen);
}

void GattDevice::discover_descriptors(const std::shared_ptr<IGattHandle>& handle, const GattCharacteristicRecord& c,
                                      bool chosen) {
    constexpr const char* fn = "devio::GattDevice::open_gatt";
    const auto descriptors = handle->descriptors(c);
    if (!descriptors.ok()) {
        xLogPrint(kTag, 2, fn, "GATT             has no descriptors (BluetoothGATTGetDescriptors -> %x)",
                  descriptors.error);
        return;
    }
    xLogPrint(kTag, 2, fn, "GATT             has %d descriptors", static_cast<int>(descriptors.value->size()));
    for (const auto& d : *descriptors.value) {
        const int type = static_cast<int>(d.type);
        if (const auto number = gatttext::short_uuid(d.uuid)) {
            xLogPrint(kTag, 2, fn, "GATT             descriptor 0x%x attr=%d type=%d", static_cast<unsigned>(*number),
                      static_cast<int>(d.attributeHandle), type);
        } else {
            xLogPrint(kTag, 2, fn, "GATT             descriptor %s attr=%d type=%d", d.uuid.c_str(),
                      static_cast<int>(d.attributeHandle), type);
        }
        const auto value = handle->readDescriptor(d);
        if (!value.ok()) {
            xLogPrint(kTag, 2, fn, "GATT                 has no descriptor value (BluetoothGATTGetDescriptorValue -> %x)",
                      value.error);
            // A descriptor whose value cannot be read is skipped, so it is never kept for
            // enabling.
            continue;
        }
        const std::string text = gatttext::hex(*value.value);
        xLogPrint(kTag, 2, fn, "GATT                 has %d byte descriptor value %s",
                  static_cast<int>(value.value->size()), text.c_str());
        // Descriptors other than client configuration are only logged.
        if (d.type != GattDescriptorType::ClientConfiguration) {
            xLogPrint(kTag, 2, fn, "GATT                     decoded data size=%d value=%s",
                      static_cast<int>(value.value->size()), text.c_str());
            continue;
        }
        // Bit 0 is notification and bit 1 is indication, and an empty value counts as 0. For
        // example, a value of 01 00 logs notif=1 indication=0.
        const unsigned bits = value.value->empty() ? 0 : value.value->front();
        xLogPrint(kTag, 2, fn, "GATT                     client configuration notif=%d indication=%d",
                  static_cast<int>(bits & 1), static_cast<int>((bits >> 1) & 1));
        xLogPrint(kTag, 2, fn, "GATT                     decoded data size=%d value=%s",
                  static_cast<int>(value.value->size()), text.c_str());
        if (chosen) {
            xLogPrint(kTag, 2, fn, "GATT                     will use this descriptor to enable TVR GATT");
            enable_descriptors_.push_back(d);
        }
    }
}

// ---- close ----

void GattDevice::close() {
    std::lock_guard lock(mutex_);
    close_locked();
}

void GattDevice::close_locked() {
    constexpr const char* fn = "devio::GattDevice::close";
    xLogPrint(kTag, 2, fn, "GattDevice::close enter, dev=%s", path_.c_str());
    // Cleared so the first write after reopening writes the descriptors again.
    notifications_enabled_ = false;
    // Unregistering comes before the handle is released, since it goes through handle_.
    read_unregister_locked();
    if (handle_) {
        handle_->close();
        xLogPrint(kTag, 2, fn, "GattDevice::close closed handle %p", static_cast<void*>(handle_.get()));
        handle_.reset();
    }
    open_ = false;
    xLogPrint(kTag, 2, fn, "GattDevice::close exit");
}

// ---- value-changed events ----

bool GattDevice::on_subscribe(IHardwareDevice::Read* /*subscriber*/) {
    constexpr const char* fn = "devio::GattDevice::on_subscribe";
    xLogPrint(kTag, 2, fn, "GattDevice::on_subscribe enter");
    // read_wanted_ is set before taking the lock. So when the device is closed now, its next open
    // registers for reads.
    read_wanted_ = true;
    std::lock_guard lock(mutex_);
    if (open_) {
        xLogPrint(kTag, 2, fn, "GattDevice::on_subscribe read, device is open so registering for reads");
        if (!read_register_locked()) {
            xLogPrint(kTag, 2, fn, "GattDevice::on_subscribe exit (false, could not register for read events)");
            return false;
        }
    }
    xLogPrint(kTag, 2, fn, "GattDevice::on_subscribe exit, true");
    return true;
}

void GattDevice::on_unsubscribe(IHardwareDevice::Read* /*subscriber*/) {
    // read_wanted_ clears only when the last Read subscriber has left. Existing registrations stay
    // until close.
    if (Producer<IHardwareDevice::Read>::subscriber_count() == 0) read_wanted_ = false;
}

bool GattDevice::read_register_locked() {
    constexpr const char* fn = "devio::GattDevice::read_register";
    xLogPrint(kTag, 2, fn, "GattDevice::read_register enter");
    // Registers at most once per open, and only with a handle. Otherwise it just reports the
    // current registered_ state.
    if (!registered_ && handle_) {
        // Drops any leftover registration ids before registering afresh.
        read_unregister_locked();
        registered_ = true;
        for (const auto& c : io_characteristics_) {
            xLogPrint(kTag, 2, fn, "GATT                     registering attr=%d", static_cast<int>(c.attributeHandle));
            const auto registration = handle_->registerValueChanged(
                c, [weak = weak_from_this()](const GattValueEvent& event) {
                    if (const auto self = weak.lock()) self->gatt_event(event);
                });
            if (!registration.ok()) {
                xLogPrint(kTag, 2, fn, "GATT                     error registering event (BluetoothGATTRegisterEvent -> %x)",
                          registration.error);
                set_thread_error(Failure, registration.error, "BluetoothGATTRegisterEvent failed");
                // On failure registered_ goes false and the loop stops. Ids registered before the
                // failure stay in event_handles_ until the next unregister.
                registered_ = false;
                break;
            }
            xLogPrint(kTag, 2, fn, "GATT                     registered reghandle=%p reginfo=%p context=%p",
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(*registration.value)),
                      static_cast<const void*>(&c), static_cast<void*>(this));
            event_handles_.push_back(*registration.value);
        }
    }
    xLogPrint(kTag, 2, fn, "GattDevice::read_register exit");
    return registered_;
}

void GattDevice::read_unregister_locked() {
    constexpr const char* fn = "devio::GattDevice::read_unregister";
    xLogPrint(kTag, 2, fn, "GattDevice::read_unregister enter");
    for (const GattRegistrationId id : event_handles_) {
        void* const shown = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        xLogPrint(kTag, 2, fn, "GATT                     unregistering handle=%p", shown);
        // Without a handle, each id is logged as failed with error 0 and still dropped from the
        // list.
        const auto result = handle_ ? handle_->unregisterValueChanged(id) : HostResult<bool>::failure(0);
        if (!result.ok()) {
            xLogPrint(kTag, 2, fn, "GATT                     error unregistering event (BluetoothGATTUnRegisterEvent -> %x)",
                      result.error);
        } else {
            xLogPrint(kTag, 2, fn, "GATT                     unregistered evhandle=%p", shown);
        }
    }
    event_handles_.clear();
    registered_ = false;
    xLogPrint(kTag, 2, fn, "GattDevice::read_unregister exit");
}

// write calls this before every send, and descriptors are written only when the state changes. If
// notifications are already enabled and on, and gatt_blocked is false, it returns true with no
// host calls. If gatt_blocked turns true, enable becomes false and every descriptor is written
// off.
bool GattDevice::read_enable_locked() {
    constexpr const char* fn = "devio::GattDevice::read_enable";
    xLogPrint(kTag, 2, fn, "GattDevice::read_enable enter");
    // A change of item 6 is written at once, not only after a time-out check.
    const bool enable = !gatt_blocked();
    if (notifications_enabled_ && notifications_on_ == enable) {
        xLogPrint(kTag, 2, fn, "GattDevice::read_enable exit true, all notifications already enabled");
        return true;
    }
    for (const auto& d : enable_descriptors_) {
        const auto result = handle_->setNotifications(d, enable);
        if (!result.ok()) {
            xLogPrint(kTag, 2, fn, "GATT                     error setting notify (BluetoothGATTSetDescriptorValue -> %x)",
                      result.error);
            set_thread_error(Failure, result.error, "BluetoothGATTSetDescriptorValue failed");
            xLogPrint(kTag, 2, fn, "GattDevice::read_enable exit");
            return false;
        }
        xLogPrint(kTag, 2, fn, "GATT                     enabled notifications for attr=%d",
                  static_cast<int>(d.attributeHandle));
    }
    // When a descriptor write fails partway, both flags keep their old values, so the next call
    // writes all descriptors again.
    notifications_enabled_ = true;
    notifications_on_ = enable;
    xLogPrint(kTag, 2, fn, "GattDevice::read_enable exit");
    return true;
}

// Runs on the host's callback thread without taking mutex_.
void GattDevice::gatt_event(const GattValueEvent& event) {
    constexpr const char* fn = "devio::GattDevice::gatt_event";
    const std::string text = gatttext::hex(event.value);
    xLogPrint(kTag, 2, fn, "GATT event type=%d attr=%d size=%d size=%d value=%s", 0,
              static_cast<int>(event.attributeHandle), static_cast<int>(event.value.size()),
              static_cast<int>(event.value.size()), text.c_str());
    xLogPrint(kTag, 2, fn, "%s", traffic_line("[R]: ", event.value).c_str());
    xLogPrint(kTag, 2, fn, "Checkmem returns %d", 1);
    // Records which thread delivered the latest value event.
    event_thread_.store(std::this_thread::get_id());
    // Variable-length parsing is used unless a fixed-length I/O characteristic was found. The
    // parsed report and its length go to onRead with no error.
    GattInputReport input = gatt_input_report(event.value, !fixed_length_);
    const unsigned length = input.length;
    Producer<IHardwareDevice::Read>::produce(
        [data = std::move(input.report), length](IHardwareDevice::Read* s) { s->onRead(data, false, 0, length); },
        "GattDevice::Read::onRead");
}

// ---- write ----

void GattDevice::produce_write(std::vector<Byte> data, ErrorCode err, unsigned sys) {
    // Outcomes reported by write reach Write subscribers through here.
    Producer<IHardwareDevice::Write>::produce(
        [data = std::move(data), err, sys](IHardwareDevice::Write* s) { s->onWrite(data, err, sys); },
        "GattDevice::Write::onWrite");
}

// Records err, logs the text, sends an empty onWrite with system error 0, and returns false.
// Callers release the lock before calling it.
bool GattDevice::refuse(ErrorCode err, const char* text) {
    set_thread_error(err);
    xLogPrint(kTag, 2, "devio::GattDevice::write", "%s", text);
    produce_write({}, err, 0);
    return false;
}

bool GattDevice::write(std::vector<Byte> report, bool blocking) {
    constexpr const char* fn = "devio::GattDevice::write";
    xLogPrint(kTag, 2, fn, "GattDevice::write enter");
    // A unique_lock, so it can be released before refusing and before the host write.
    std::unique_lock lock(mutex_);
    // write opens a closed device itself, and the open's error record goes to onWrite.
    if (!open_locked()) {
        lock.unlock();
        xLogPrint(kTag, 2, fn, "GattDevice::write exit (false, open failed)");
        const ThreadError error = thread_error();
        produce_write({}, error.err, error.sys);
        return false;
    }
    if (!handle_) {
        lock.unlock();
        return refuse(InvalidDeviceHandle, "GattDevice::write exit (false, InvalidDeviceHandle)");
    }
    // A destroyed HID bus and a handle the host reports closed both count as FileHandleClosed.
    if (!hid_bus_.lock() || !handle_->isOpen()) {
        lock.unlock();
        return refuse(FileHandleClosed, "GattDevice::write exit (false, FileHandleClosed)");
    }
    if (io_characteristics_.empty()) {
        lock.unlock();
        return refuse(InvalidDeviceHandle, "GattDevice::write exit (false, InvalidDeviceHandle - no characteristics)");
    }
    // The notification state is brought in line with gatt_blocked before every write.
    if (!read_enable_locked()) {
        xLogPrint(kTag, 2, fn, "GattDevice::on_subscribe exit (false, could not enable read events)");
        return false;
    }
    // When blocked, read_enable_locked has just turned notifications off, and the write is refused
    // with Abandoned.
    if (gatt_blocked()) {
        set_thread_error(Abandoned);
        return false;
    }
    // Reports of 0 or 1 byte are too short. For example, a 2-byte report passes, and a 21-byte one
    // fails the kMaxReportLength check.
    if (report.size() <= 1) {
        lock.unlock();
        return refuse(WriteTooShort, "GattDevice::write exit (false, WriteTooShort)");
    }
    if (report.size() > kMaxReportLength) {
        lock.unlock();
        return refuse(WriteExceedsCollectionSize, "GattDevice::write exit (false, WriteExceedsCollectionSize)");
    }
    // A blocking write needs value-changed registrations in place, which exist only after a Read
    // subscriber and a successful register.
    if (blocking && !registered_) {
        lock.unlock();
        xLogPrint(kTag, 2, fn, "GattDevice::write dev=%s", path_.c_str());
        return refuse(CannotPerformWriteWithoutReadThreadRunning,
                      "GattDevice::write exit (false, CannotPerformWriteWithoutReadThreadRunning)");
    }
    const bool fixed = fixed_length_;
    // The payload's form depends on fixed_length_. The original report, not the payload, is what
    // onWrite receives.
    const std::vector<Byte> payload = gatt_write_payload(report, fixed);
    xLogPrint(kTag, 2, fn, "%s", traffic_line("[W]: ", payload).c_str());
    const std::shared_ptr<IGattHandle> handle = handle_;
    // Writes always go to the last I/O characteristic found by discovery.
    const GattCharacteristicRecord target = io_characteristics_.back();
    lock.unlock();
    // Not under the lock: the answer may be notified before the host returns.
    const auto result =
        handle->write(target, payload, fixed ? GattWriteKind::WithResponse : GattWriteKind::WithoutResponse);
    // A success clears the thread error, so onWrite carries that cleared record. A failure carries
    // WriteError with the host's code.
    if (result.ok()) {
        ThreadError::clear();
    } else {
        xLogPrint(kTag, 2, fn, "GATT write failed (BluetoothGATTSetCharacteristicValue -> %x)", result.error);
        set_thread_error(WriteError, result.error, "BluetoothGATTSetCharacteristicValue failed");
    }
    const ThreadError error = thread_error();
    produce_write(report, error.err, error.sys);
    xLogPrint(kTag, 2, fn, "GattDevice::write exit, ret=%d", result.ok() ? 1 : 0);
    return result.ok();
}

// ---- time-out check ----

bool GattDevice::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::GattDevice::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "GattDevice::verify_connection_following_timeout() enter");
    {
        std::lock_guard lock(mutex_);
        // Forces the next write to write the notification descriptors again.
        notifications_enabled_ = false;
    }
    const std::shared_ptr<GattBus> bus = bus_.lock();
    // Without the bus, the device is taken to be still connected.
    if (!bus) {
        xLogPrint(kTag, 2, fn, "GattDevice::verify_connection_following_timeout could not lock bus");
        xLogPrint(kTag, 2, fn, "GattDevice::verify_connection_following_timeout exit, returning true");
        return true;
    }
    // verify_device_exists produces onUnplug itself when the path is no longer listed.
    if (bus->verify_device_exists(path_)) {
        xLogPrint(kTag, 2, fn, "GattDevice::verify_connection_following_timeout exit, returning true");
        return true;
    }
    xLogPrint(kTag, 1, fn, "GattDevice::verify_connection_following_timeout returning false (is a zombie)");
    return false;
}

}  // namespace devio
