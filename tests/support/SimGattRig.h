/*
 * Provides GattRig over a simulated host that starts with no devices. Each plugged mouse model
 * gets a serial from the host's GATT side, and the rig maps that serial's backend path to it.
 * Every later call takes a path, looks up its serial in serials_, and queries or drives the GATT
 * backend with it.
 */
#pragma once
// GattRig over the simulated host.

#include <map>
#include <memory>
#include <string>

#include "sim/MouseApplicationModel.h"
#include "sim/SimHost.h"
#include "tests/support/GattRig.h"

namespace devio::test {

class SimGattRig : public GattRig {
public:
    SimGattRig() {
        sim::Scenario scenario;
        // Cleared so that the only devices the host shows are the mice plugged through
        // plug_mouse().
        scenario.devices.clear();
        sim_ = std::make_shared<sim::SimHost>(scenario);
    }
    const char* name() const override { return "sim"; }
    std::shared_ptr<IHidHost> host() override { return sim_; }
    std::string plug_mouse(sim::GattIo io) override {
        auto model = std::make_shared<sim::MouseApplicationModel>(std::make_shared<sim::MouseState>(),
                                                                  std::make_shared<sim::Scenario>());
        const auto serial = sim_->gatt().plug(model, io);
        // The path comes from the backend; if it has none for this serial, the empty string is
        // used as the key.
        const std::string path = sim_->gatt().backend().pathOf(serial).value_or("");
        serials_[path] = serial;
        return path;
    }
    void unplug(const std::string& path) override { sim_->gatt().unplug(serials_[path]); }
    std::vector<std::vector<std::uint8_t>> written(const std::string& path) override {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& w : sim_->gatt().backend().written(serials_[path])) out.push_back(w.value);
        return out;
    }
    // Gives one flag per recorded write, in the same order as written(): true when the write asked
    // for a response.
    std::vector<bool> with_response(const std::string& path) override {
        std::vector<bool> out;
        for (const auto& w : sim_->gatt().backend().written(serials_[path])) {
            out.push_back(w.kind == GattWriteKind::WithResponse);
        }
        return out;
    }
    bool notifying(const std::string& path) override { return sim_->gatt().backend().notifying(serials_[path]); }
    void fail_writes(const std::string& path) override { sim_->gatt().backend().failWrites(serials_[path], 5); }

private:
    std::shared_ptr<sim::SimHost> sim_;
    std::map<std::string, std::uint32_t> serials_;
};

}  // namespace devio::test
