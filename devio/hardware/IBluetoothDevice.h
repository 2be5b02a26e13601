#pragma once
/// \file
/// One paired Bluetooth device: its connection, radio and pairing state.

#include <memory>
#include <string>

#include "devio/Export.h"

namespace devio {

class IBluetoothBus;

class DEVIO_API IBluetoothDevice {
public:
    class BtConnect {
    public:
        virtual void onBtConnect(std::string /*radio*/) {}
        virtual void onBtPairingResolve(std::string /*radio*/) {}
        virtual void onBtDisconnect() {}
        virtual ~BtConnect() = default;
    };

    class BtFastConnect {
    public:
        virtual void onBtFastConnect(std::string /*radio*/) {}
        virtual void onBtFastDisconnect() {}
        virtual ~BtFastConnect() = default;
    };

    class BtUnpair {
    public:
        virtual void onBtUnpair(std::string /*radio*/) {}
        virtual ~BtUnpair() = default;
    };

    virtual ~IBluetoothDevice() = default;

    virtual bool connected() = 0;
    // bus_type 2 classic, 3 Low Energy; 5 = do not search the device tree.
    virtual std::string connected_radio(std::string path, int bus_type) = 0;
    // True when the check ran; clears radio when the pairing is gone.
    virtual bool verify_pairing(std::string& radio) = 0;
    virtual bool radio_present(std::string radio) = 0;
    // 2 classic, 3 Low Energy.
    virtual int bt_type() = 0;
    virtual std::string name() = 0;
    virtual bool verify_connection_following_timeout() { return true; }
    virtual std::shared_ptr<IBluetoothBus> bus() = 0;
    // The address text, as "0011:22:334455".
    virtual std::string path() = 0;
};

}  // namespace devio
