/*
 * Builds a simulated HID host from a parsed scenario string and installs it through HidHostSetup
 * so the facade works over it. Parts holds the sim::SimHost behind the public type, and every
 * instance method forwards to that host. Teardown resets the facade's device manager, then
 * uninstalls, then drops the host.
 */
#include "devio/sim/SimulatedHost.h"

#include <chrono>
#include <utility>

#include "devio/manager/CDevio.h"
#include "devio/manager/HidHostSetup.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"

namespace devio {

struct SimulatedHost::Parts {
    std::shared_ptr<sim::SimHost> host;
};

std::unique_ptr<SimulatedHost> SimulatedHost::start(const std::string& scenario, std::string* error) {
    sim::ScenarioParseResult parsed = sim::ScenarioParser::parse(scenario);
    if (!parsed.scenario) {
        // error may be null; the parser's message is then dropped and only the null return signals
        // failure.
        if (error) *error = parsed.error;
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->host = std::make_shared<sim::SimHost>(std::move(*parsed.scenario));
    // Installed only after a successful parse, so a bad scenario leaves the facade untouched.
    HidHostSetup::install(parts->host);
    return std::unique_ptr<SimulatedHost>(new SimulatedHost(std::move(parts)));
}

SimulatedHost::SimulatedHost(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

SimulatedHost::~SimulatedHost() {
    // The device manager works over the host's objects: it goes first.
    CDevio::instance().reset();
    // Uninstalled before this object's reference to the host goes.
    HidHostSetup::uninstall();
    parts_->host.reset();
}

bool SimulatedHost::waitForProduct(std::uint16_t productId, int timeoutMs) {
    return parts_->host->waitForProduct(productId, std::chrono::milliseconds(timeoutMs));
}

bool SimulatedHost::waitForNoProduct(std::uint16_t productId, int timeoutMs) {
    return parts_->host->waitForNoProduct(productId, std::chrono::milliseconds(timeoutMs));
}

int SimulatedHost::unplugAll() {
    int unplugged = 0;
    // Counts only the unplugs that return true: three devices with one false return gives 2.
    for (const auto& device : parts_->host->devices()) {
        if (parts_->host->unplug(device.serial)) ++unplugged;
    }
    return unplugged;
}

void SimulatedHost::replug() {
    // A copy of the scenario is shared with every model; any kind makeModel returns null for is
    // skipped.
    const auto scenario = std::make_shared<const sim::Scenario>(parts_->host->scenario());
    for (const auto kind : scenario->devices) {
        if (auto model = sim::SimHost::makeModel(kind, scenario)) parts_->host->plug(std::move(model));
    }
}

std::string SimulatedHost::scenarioHelp() { return sim::ScenarioParser::helpText(); }

}  // namespace devio
