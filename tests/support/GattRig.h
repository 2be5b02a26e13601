#pragma once
// A GATT host with peripherals a test controls, behind the HID bus that owns
// the GATT bus: the simulated host, or BlueZ served by a private D-Bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/platform/HidHost.h"
#include "sim/Scenario.h"

namespace devio::test {

class GattRig {
public:
    virtual ~GattRig() = default;
    virtual const char* name() const = 0;
    // The HID host whose gattHost() is the host under test.
    virtual std::shared_ptr<IHidHost> host() = 0;
    // A mouse in application mode serving the maker's service; its path.
    virtual std::string plug_mouse(sim::GattIo io) = 0;
    virtual void unplug(const std::string& path) = 0;
    // Values written to the I/O characteristic, and whether each asked for a response.
    virtual std::vector<std::vector<std::uint8_t>> written(const std::string& path) = 0;
    virtual std::vector<bool> with_response(const std::string& path) = 0;
    // Notifications of the I/O characteristic switched on.
    virtual bool notifying(const std::string& path) = 0;
    // Every following write to the peripheral fails.
    virtual void fail_writes(const std::string& path) = 0;
};

}  // namespace devio::test
