/*
 * Sets up a CDevio facade for tests. The same TestHardwareFactory fills both factory slots, and a
 * timer maker keeps the last ManualTimer it made so a test can fire it by hand. QueueInstall is
 * declared after the facade, so it is built after it and destroyed before it, and the destructor
 * resets the facade before any member goes. Tests call connect_host and then pump, which lets the
 * host drain queued deliveries. ArrivalRecorder and ErrorRecorder turn the manager's events into
 * plain strings and records for assertions.
 */
#pragma once
// A facade of the test's own, installed as the process's run-loop queue, with
// the test factory, a hand-fired retry timer and a host that drains the loop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/manager/CDevio.h"
#include "devio/manager/DeviceManager.h"
#include "devio/base/IDeviceManager.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/Subscriber.h"
#include "devio/protocol/IDevice.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/QueueInstall.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/TestHardwareFactory.h"

namespace devio::test {

class ArrivalRecorder : public Subscriber<IDeviceManager::ArrivalRemoval> {
public:
    void onDeviceArrival(std::shared_ptr<IDevice> device) override { events.push_back("arrival " + device->path()); }
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override { events.push_back("removal " + device->path()); }
    std::vector<std::string> events;
};

struct ReportedError {
    std::string context;
    ErrorCode err;
    std::string str;
};

class ErrorRecorder : public Subscriber<IDeviceManager::UnreportedError> {
public:
    void onUnreportedError(const char* context, ErrorCode err, const char* str, unsigned long) override {
        // A null context or text becomes an empty string, so every record can be compared without
        // null checks.
        errors.push_back({context != nullptr ? context : "", err, str != nullptr ? str : ""});
    }
    std::vector<ReportedError> errors;
};

class FacadeFixture : public ::testing::Test {
protected:
    FacadeFixture() {
        facade.set_factories({factory, factory});
        // The timer stays null until the facade asks for one, and each new request replaces the
        // timer kept here.
        facade.set_timer_maker([this](int id) {
            timer = std::make_shared<ManualTimer>(id);
            return timer;
        });
    }
    ~FacadeFixture() override { facade.reset(); }

    // Null when the facade holds no implementation or when that implementation is not a
    // DeviceManager.
    std::shared_ptr<DeviceManager> manager() { return std::dynamic_pointer_cast<DeviceManager>(facade.getimpl()); }

    // Subscribes the host (immediate) and the recorder (through the run loop).
    void connect_host() {
        ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host"));
        ASSERT_TRUE(arrivals.subscribe(facade.getimpl(), kDeliveryRunLoop, "arrivals"));
    }

    int pump() { return host.pump(facade); }

    std::shared_ptr<TestHardwareFactory> factory = std::make_shared<TestHardwareFactory>();
    std::shared_ptr<ManualTimer> timer;
    CDevio facade;
    QueueInstall install{&facade};
    RunLoopHost host;
    ArrivalRecorder arrivals;
};

}  // namespace devio::test
