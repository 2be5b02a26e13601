// A registration removed while its callback runs on the worker: the removal
// waits for that call, and from inside the call it does not; a callback may
// destroy the gate it came through.

#include "devio/platform/DeliveryGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/Eventually.h"
#include "tests/support/Latch.h"

namespace devio {
namespace {

TEST(DeliveryGate, WaitingForDeliveryReturnsOnlyOnceTheRunningCallEnded) {
    DeliveryGate gate;
    r88test::Latch release;
    std::atomic<bool> callEnded{false};
    std::thread worker([&] {
        gate.deliver([&] {
            release.wait();
            callEnded = true;
        });
    });
    ASSERT_TRUE(test::eventually([&] { return release.entered(); }));
    std::atomic<bool> waited{false};
    std::thread remover([&] {
        gate.waitForDelivery();
        waited = true;
        EXPECT_TRUE(callEnded);
    });
    EXPECT_FALSE(waited);
    release.open();
    remover.join();
    worker.join();
    EXPECT_TRUE(waited);
}

TEST(DeliveryGate, ACallbackEndingItsOwnRegistrationDoesNotWaitForItself) {
    DeliveryGate gate;
    bool returned = false;
    gate.deliver([&] {
        gate.waitForDelivery();
        returned = true;
    });
    EXPECT_TRUE(returned);
    gate.waitForDelivery();  // nothing running
}

TEST(DeliveryGate, ACallbackMayDestroyTheGatesOwner) {
    struct Owner {
        DeliveryGate gate;
    };
    auto owner = std::make_unique<Owner>();
    bool called = false;
    owner->gate.deliver([&] {
        owner.reset();  // the last reference goes inside the call
        called = true;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(owner);
}

}  // namespace
}  // namespace devio
