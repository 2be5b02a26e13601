/*
 * Gives each test an empty simulated host and a bus over it, plus helpers that find a device's
 * node paths by serial and open a device at a path. start() must run first, because it creates the
 * sim, host and bus that the helpers use.
 */
#pragma once
// A simulated host with no devices yet and a primary bus over it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/hardware/Win32Bus.h"
#include "devio/hardware/Win32Device.h"
#include "sim/SimHost.h"
#include "tests/support/HidTestModel.h"

namespace devio::test {

class HidSimFixture : public ::testing::Test {
protected:
    void start(sim::NodeLayout layout = sim::NodeLayout::Interface, sim::Scenario scenario = {}) {
        // Devices listed in the given scenario are dropped, so the host always starts empty
        // whatever the caller passes.
        scenario.devices.clear();
        scenario.layout = layout;
        sim = std::make_shared<sim::SimHost>(scenario);
        host = sim;
        bus = Win32Bus::create({}, host);
    }

    std::vector<std::string> paths_of(std::uint32_t serial) {
        for (const auto& d : sim->devices()) {
            if (d.serial == serial) return d.paths;
        }
        // When no device has that serial, the result is an empty list.
        return {};
    }

    // The only node of a device with one node.
    std::string node_of(std::uint32_t serial) {
        const auto paths = paths_of(serial);
        EXPECT_EQ(paths.size(), 1u);
        return paths.empty() ? std::string() : paths.front();
    }

    std::shared_ptr<Win32Device> device_at(const std::string& path) {
        return Win32Device::create(bus, host, path, 0);
    }

    std::shared_ptr<sim::SimHost> sim;
    std::shared_ptr<IHidHost> host;
    std::shared_ptr<Win32Bus> bus;
};

}  // namespace devio::test
