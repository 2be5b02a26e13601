#pragma once
/// \file
/// A wireless receiver as its users see it: the devices behind it, its
/// pairing lock and the events it raises about itself.

#include <memory>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class IDevice;

class DEVIO_API IReceiver {
public:
    class LockingChange {
    public:
        // The receiver's own bytes, passed on unchanged.
        using State = Byte;
        using ErrorType = Byte;
        virtual void onLockingChange(std::shared_ptr<IDevice> /*receiver*/, State /*state*/, ErrorType /*error*/) {}
        virtual ~LockingChange() = default;
    };

    // Somebody wrote the receiver's register 0x00, possibly clearing our bits.
    class RegisterZeroOverwritten {
    public:
        virtual void onRegisterZeroOverwritten() {}
        virtual ~RegisterZeroOverwritten() = default;
    };

    virtual ~IReceiver() = default;

    // The device manager's devices behind this receiver; empty once it is gone.
    virtual std::vector<std::shared_ptr<IDevice>> receiver_devices() = 0;
    virtual bool read_receiver_counters() = 0;
    virtual bool is_two_slot_receiver() = 0;
    virtual bool open_lock() = 0;
    virtual bool close_lock() = 0;
    // device: the device number, 1 to the slot count.
    virtual bool unpair(int device) = 0;
};

}  // namespace devio
