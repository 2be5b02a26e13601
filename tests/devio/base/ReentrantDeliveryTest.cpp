// Handlers that change the subscriptions of the producer delivering to them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/EventTestTypes.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio {
namespace {

using test::Listener;
using test::ManualRunLoopQueue;
using test::Source;

// Two listeners, first at the lower address, both immediate.
class ReentrantDelivery : public ::testing::Test {
protected:
    // Orders the listeners by event address so first is the lower one; since immediate handlers
    // run in ascending address order, first is called before second.
    void SetUp() override {
        auto a = std::make_unique<Listener>();
        auto b = std::make_unique<Listener>();
        if (std::less<const void*>()(test::as_event(b.get()), test::as_event(a.get()))) std::swap(a, b);
        first = std::move(a);
        second = std::move(b);
        ASSERT_TRUE(first->subscribe(source, kDeliveryImmediate, "first"));
        ASSERT_TRUE(second->subscribe(source, kDeliveryImmediate, "second"));
    }

    ManualRunLoopQueue queue;
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::unique_ptr<Listener> first;
    std::unique_ptr<Listener> second;
};

// After first unsubscribes in its own handler it misses ping 2, while second still receives both
// events.
TEST_F(ReentrantDelivery, HandlerUnsubscribesItself) {
    first->action = [this](int) { first->unsubscribe(source); };
    source->ping(1);
    source->ping(2);
    EXPECT_EQ(first->values, std::vector<int>{1});
    EXPECT_EQ(second->values, (std::vector<int>{1, 2}));
}

// second is removed before its turn in the same delivery, so it never sees ping 1.
TEST_F(ReentrantDelivery, HandlerUnsubscribesALaterSubscriber) {
    first->action = [this](int) { second->unsubscribe(source); };
    source->ping(1);
    EXPECT_TRUE(second->values.empty());
    EXPECT_EQ(source->subscriber_count(), 1);
}

// Destroying second inside first's handler removes it from the producer, so neither ping reaches
// it.
TEST_F(ReentrantDelivery, HandlerDestroysALaterSubscriber) {
    first->action = [this](int) { second.reset(); };
    source->ping(1);
    source->ping(2);
    EXPECT_EQ(first->values, (std::vector<int>{1, 2}));
    EXPECT_EQ(source->subscriber_count(), 1);
}

TEST_F(ReentrantDelivery, HandlerDestroysItsOwnSubscriber) {
    // first destroys itself in its handler; delivery still goes on to second.
    first->action = [this](int) { first.reset(); };
    source->ping(1);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->values, std::vector<int>{1});
    EXPECT_EQ(source->subscriber_count(), 1);
}

TEST_F(ReentrantDelivery, SubscriberAddedByAHandlerWaitsForTheNextEvent) {
    // Whatever its address, the newcomer misses the event being delivered.
    std::vector<std::unique_ptr<Listener>> newcomers;
    // Adds one immediate and one run-loop newcomer while ping 1 is delivered; neither receives
    // ping 1 and nothing is queued for it.
    first->action = [&](int) {
        newcomers.push_back(std::make_unique<Listener>());
        newcomers.back()->subscribe(source, kDeliveryImmediate, "newcomer");
        newcomers.push_back(std::make_unique<Listener>());
        newcomers.back()->subscribe(source, kDeliveryRunLoop, "newcomer");
    };
    source->ping(1);
    EXPECT_EQ(queue.size(), 0u);
    for (auto& n : newcomers) EXPECT_TRUE(n->values.empty());
    // Clearing the action stops more newcomers on ping 2, which then reaches both.
    first->action = nullptr;
    source->ping(2);
    queue.run_all();
    for (auto& n : newcomers) EXPECT_EQ(n->values, std::vector<int>{2});
}

TEST_F(ReentrantDelivery, HandlerProducesOnTheSameProducer) {
    // The nested ping 2 reaches first and second before the outer delivery goes on to second, so
    // second sees 2 before 1.
    first->action = [this](int value) {
        if (value == 1) source->ping(2);
    };
    source->ping(1);
    // The nested event is delivered in full inside the first delivery.
    EXPECT_EQ(first->values, (std::vector<int>{1, 2}));
    EXPECT_EQ(second->values, (std::vector<int>{2, 1}));
}

TEST_F(ReentrantDelivery, RunLoopHandlerMayChangeSubscriptions) {
    Listener queued;
    ASSERT_TRUE(queued.subscribe(source, kDeliveryRunLoop, "queued"));
    // Running item 1 unsubscribes queued, which discards item 2, and ping 9 then reaches only the
    // immediate listeners.
    queued.action = [&](int) {
        queued.unsubscribe(source);
        source->ping(9);
    };
    source->ping(1);
    source->ping(2);
    // The first item unsubscribes, which discards the second.
    EXPECT_EQ(queue.run_all(), 1);
    EXPECT_EQ(queued.values, std::vector<int>{1});
    EXPECT_EQ(first->values, (std::vector<int>{1, 2, 9}));
}

}  // namespace
}  // namespace devio
