#pragma once
/// \file
/// One device as the hardware layer reaches it: moves raw reports to and from
/// it and raises its connection, read and write events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"

namespace devio {

class IHardwareBus;

// Values of bus_type().
inline constexpr int kBusTypeHost = 0;          // HID collection opened directly on the host
inline constexpr int kBusTypeReceiver = 1;      // paired to a receiver, reached through its reports
inline constexpr int kBusTypeBluetooth = 2;     // classic Bluetooth
inline constexpr int kBusTypeBleHid = 3;        // Bluetooth Low Energy through the host HID stack
inline constexpr int kBusTypeGatt = 4;          // Bluetooth Low Energy through GATT

// sys_error of the read that ends because the device left, whichever host noticed it.
inline constexpr unsigned kReadErrorDeviceNotConnected = 1167;

// Report-kind bits of collection_bit() / collection_mask().
inline constexpr int kReportKindShort = 1;  // 7-byte reports
inline constexpr int kReportKindLong = 2;   // 20-byte reports

class DEVIO_API IHardwareDevice {
public:
    class Connect {
    public:
        virtual void onConnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual ~Connect() = default;
    };

    class Read {
    public:
        // data is empty when the read failed; from_receiver: byte 1 still holds
        // the receiver's slot index.
        virtual void onRead(std::vector<Byte> /*data*/, bool /*from_receiver*/, unsigned /*sys_error*/,
                            unsigned /*length*/) {}
        // A report that the thread waiting for a reply has already taken as
        // that reply (see read_while_waiting). Raised on the read thread, in
        // arrival order with every other report; handled as onRead unless the
        // subscriber needs to know.
        virtual void onTakenRead(std::vector<Byte> data, unsigned length) {
            onRead(std::move(data), false, 0, length);
        }
        virtual ~Read() = default;
    };

    class Write {
    public:
        // data is the report as written, or empty when refused before the host saw it.
        virtual void onWrite(std::vector<Byte> /*data*/, ErrorCode /*err*/, unsigned /*sys_error*/) {}
        virtual ~Write() = default;
    };

    virtual ~IHardwareDevice() = default;

    virtual bool connected() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool write(std::vector<Byte> report, bool blocking) = 0;
    // Empty once the bus is gone.
    virtual std::shared_ptr<IHardwareBus> bus() = 0;
    virtual std::string path() = 0;
    virtual std::uint16_t pid() = 0;
    virtual std::string name() = 0;
    virtual int receiver_counter() = 0;
    virtual int bus_type() = 0;
    virtual int device_number() = 0;

    virtual void before_command() {}
    virtual int timeout_hint_ms() { return 3000; }
    virtual int response_token() { return 0; }
    virtual void after_response(int /*token*/) {}
    virtual int receiver_query() { return 0; }
    // False means the device is gone and has been reported unplugged. Types
    // that cannot check keep the device in use.
    virtual bool verify_connection_following_timeout() { return true; }
    // A device behind a receiver has the receiver note that software owns its
    // settings; other devices have nothing to tell.
    virtual bool set_software_present() { return true; }
    virtual bool mark_slot_in_register_03() { return true; }
    // Pieces of one physical device share this key.
    virtual std::string group_key() { return path(); }
    virtual int collection_bit() { return kReportKindLong; }
    virtual int collection_mask() { return kReportKindLong; }
    virtual int report_length() { return 20; }
    // Called by a thread about to wait for a reply: it reads the device
    // itself until done() or the deadline, so that its reply needs no second
    // thread's wake-up. Each report it reads is offered to take() on the
    // calling thread, then handed to the read thread, which raises it to the
    // subscribers in arrival order (as onTakenRead when take() kept it).
    // Subscribers are therefore never called on the calling thread.
    // False when this device cannot lend its reads; the caller then waits as usual.
    // True on this device's read thread, where no exchange can wait for a
    // reply (only that thread would read it).
    virtual bool on_read_thread() { return false; }
    // The host's lock scope (IHidHost::lockScope) for this device's exchange mutex.
    virtual std::string exchange_lock_scope() { return {}; }
    using TakeReply = std::function<bool(const std::vector<Byte>&)>;
    virtual bool read_while_waiting(std::chrono::steady_clock::time_point /*deadline*/, const TakeReply& /*take*/,
                                    const std::function<bool()>& /*done*/) {
        return false;
    }
};

}  // namespace devio
