/*
 * Checks how a producer delivers events, using the test Source and Listener and a
 * ManualRunLoopQueue that holds run-loop items until the test runs them. Immediate subscribers are
 * called inside ping or produce. Run-loop subscribers get one queued item each, tagged with the
 * producer and the subscriber, and unsubscribe later removes those items. The tests cover delivery
 * order, duplicate, refused and null subscriptions, capture of arguments when an event is
 * produced, and dropping items when no queue is installed.
 */
#include "devio/base/Producer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/EventTestTypes.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio {
namespace {

using test::as_event;
using test::Delivery;
using test::Listener;
using test::ManualRunLoopQueue;
using test::Source;

// Each test gets a fresh queue and Source; listeners built with &journal append one Delivery per
// handler call, so tests can read call order and arguments.
class ProducerTest : public ::testing::Test {
protected:
    ManualRunLoopQueue queue;
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::vector<Delivery> journal;
};

// One row: the delivery passed to subscribe, the handler calls expected during ping, the items
// expected in the queue after it, and the subscriber count expected.
struct DeliveryCase {
    int delivery;
    std::size_t immediate_calls;
    std::size_t queued;
    int count;
};

class ProducerDelivery : public ProducerTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(ProducerDelivery, DeliveryDecidesWhereTheHandlerRuns) {
    const auto& c = GetParam();
    Listener listener(&journal);
    EXPECT_TRUE(source->subscribe(&listener, c.delivery));
    EXPECT_EQ(source->subscriber_count(), c.count);

    source->ping(7, "seven");
    EXPECT_EQ(listener.values.size(), c.immediate_calls);
    ASSERT_EQ(queue.size(), c.queued);
    if (c.queued != 0) {
        EXPECT_EQ(queue.names(), std::vector<std::string>{"Source::Ping::onPing"});
        EXPECT_EQ(queue.subscribers(), std::vector<const void*>{as_event(&listener)});
    }
    queue.run_all();
    EXPECT_EQ(listener.values.size(), c.immediate_calls + c.queued);
    source->unsubscribe(&listener);
}

// Values other than the two known deliveries, here 2 and -1, still make subscribe return true but
// record no subscriber, so ping reaches neither path.
INSTANTIATE_TEST_SUITE_P(Values, ProducerDelivery,
                         ::testing::Values(DeliveryCase{kDeliveryImmediate, 1, 0, 1},
                                           DeliveryCase{kDeliveryRunLoop, 0, 1, 1},
                                           DeliveryCase{2, 0, 0, 0}, DeliveryCase{-1, 0, 0, 0}));

// Immediate handlers run in ascending address order whatever the subscription order, all before
// any run-loop item is posted, and run-loop items are then posted in ascending address order too.
TEST_F(ProducerTest, ImmediateInPointerOrderThenQueuedInPointerOrder) {
    std::vector<std::unique_ptr<Listener>> now;
    std::vector<std::unique_ptr<Listener>> later;
    std::vector<std::size_t> queue_size_seen;
    for (int i = 0; i < 5; ++i) {
        now.push_back(std::make_unique<Listener>(&journal));
        // Each immediate handler records the queue size when it runs; five zeros show the queueing
        // comes after every immediate call.
        now.back()->action = [&](int) { queue_size_seen.push_back(queue.size()); };
        later.push_back(std::make_unique<Listener>(&journal));
    }
    // Subscribe in an order unrelated to addresses.
    for (auto it = now.rbegin(); it != now.rend(); ++it) source->subscribe(it->get(), kDeliveryImmediate);
    for (auto& l : later) source->subscribe(l.get(), kDeliveryRunLoop);

    source->ping(1);

    std::vector<const void*> expected_now;
    for (auto& l : now) expected_now.push_back(as_event(l.get()));
    std::sort(expected_now.begin(), expected_now.end());
    std::vector<const void*> seen;
    for (auto& d : journal) seen.push_back(d.who);
    EXPECT_EQ(seen, expected_now);
    // Nothing was queued while immediate handlers ran.
    EXPECT_EQ(queue_size_seen, std::vector<std::size_t>(5, 0));

    std::vector<const void*> expected_later;
    for (auto& l : later) expected_later.push_back(as_event(l.get()));
    std::sort(expected_later.begin(), expected_later.end());
    EXPECT_EQ(queue.subscribers(), expected_later);
}

// An event with no subscribers is not kept for a later one: nothing is queued and the new listener
// gets nothing.
TEST_F(ProducerTest, EventWithoutSubscribersIsLost) {
    source->ping(1);
    EXPECT_EQ(queue.size(), 0u);
    Listener listener;
    source->subscribe(&listener, kDeliveryImmediate);
    EXPECT_EQ(queue.run_all(), 0);
    EXPECT_TRUE(listener.values.empty());
    source->unsubscribe(&listener);
}

// A repeated subscribe with the same delivery returns true yet adds no record and runs no hook.
TEST_F(ProducerTest, SameDeliveryTwiceRecordsOnceAndRunsHooksOnce) {
    Listener listener;
    EXPECT_TRUE(source->subscribe(&listener, kDeliveryImmediate));
    EXPECT_TRUE(source->subscribe(&listener, kDeliveryImmediate));
    EXPECT_EQ(source->subscriber_count(), 1);
    EXPECT_EQ(source->hooks, (std::vector<std::string>{"subscribe", "added immediate"}));
    source->ping(1);
    EXPECT_EQ(listener.values.size(), 1u);
    source->unsubscribe(&listener);
}

// One listener may be in both sets, counting twice and getting each event twice; unsubscribe
// leaves both and runs the hook once per set.
TEST_F(ProducerTest, DirectSubscriptionInBothSetsDeliversTwice) {
    Listener listener;
    ASSERT_TRUE(source->subscribe(&listener, kDeliveryImmediate));
    ASSERT_TRUE(source->subscribe(&listener, kDeliveryRunLoop));
    EXPECT_EQ(source->subscriber_count(), 2);
    source->ping(3);
    queue.run_all();
    EXPECT_EQ(listener.values, (std::vector<int>{3, 3}));

    source->hooks.clear();
    source->unsubscribe(&listener);
    EXPECT_EQ(source->subscriber_count(), 0);
    EXPECT_EQ(source->hooks, (std::vector<std::string>{"unsubscribe", "unsubscribe"}));
}

TEST_F(ProducerTest, RefusedSubscriptionIsNotRecorded) {
    Listener listener;
    source->refuse = true;
    EXPECT_FALSE(source->subscribe(&listener, kDeliveryRunLoop));
    EXPECT_EQ(source->subscriber_count(), 0);
    EXPECT_EQ(source->hooks, std::vector<std::string>{"subscribe"});
}

TEST_F(ProducerTest, NullSubscriberIsRefused) {
    EXPECT_FALSE(source->subscribe(nullptr, kDeliveryImmediate));
    EXPECT_EQ(source->subscriber_count(), 0);
    source->ping(1);  // must not call through a null pointer
}

// Five items: ping 1 queues for leaving and staying, ping 2 on other for leaving, ping 3 for both
// again. Unsubscribing leaving from source removes only its two items from source, so 3 remain and
// leaving still gets 2.
TEST_F(ProducerTest, UnsubscribeDiscardsOnlyThisProducersItemsForThisSubscriber) {
    auto other = std::make_shared<Source>();
    Listener leaving;
    Listener staying;
    source->subscribe(&leaving, kDeliveryRunLoop);
    other->subscribe(&leaving, kDeliveryRunLoop);
    source->subscribe(&staying, kDeliveryRunLoop);

    source->ping(1);
    other->ping(2);
    source->ping(3);
    ASSERT_EQ(queue.size(), 5u);

    source->unsubscribe(&leaving);
    EXPECT_EQ(queue.size(), 3u);
    queue.run_all();
    EXPECT_EQ(leaving.values, std::vector<int>{2});
    EXPECT_EQ(staying.values, (std::vector<int>{1, 3}));
    other->unsubscribe(&leaving);
    source->unsubscribe(&staying);
}

TEST_F(ProducerTest, UnsubscribeOfAStrangerDoesNothing) {
    Listener stranger;
    source->unsubscribe(&stranger);
    EXPECT_TRUE(source->hooks.empty());
    EXPECT_EQ(queue.remove_calls(), 0);
}

// The lambda captures text by value when produce is called, so the queued item sees "before"
// although text changes before the queue runs.
TEST_F(ProducerTest, ArgumentsAreBoundWhenProduced) {
    Listener listener(&journal);
    source->subscribe(&listener, kDeliveryRunLoop);
    std::string text = "before";
    source->produce([text](test::ISource::Ping* p) { p->onPing(1, text); }, "n");
    text = "after";
    queue.run_all();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].text, "before");
    source->unsubscribe(&listener);
}

// remove_runloop_events matches both subscriber and producer tag; another producer's tag leaves
// the item in place.
TEST_F(ProducerTest, ItemsCarryTheProducerTag) {
    Listener listener;
    auto other = std::make_shared<Source>();
    EXPECT_NE(source->producer_tag(), other->producer_tag());
    source->subscribe(&listener, kDeliveryRunLoop);
    source->ping(1);
    // The tag identifies the producer: removing under another tag keeps the item.
    queue.remove_runloop_events(as_event(&listener), other->producer_tag());
    EXPECT_EQ(queue.size(), 1u);
    queue.remove_runloop_events(as_event(&listener), source->producer_tag());
    EXPECT_EQ(queue.size(), 0u);
    source->unsubscribe(&listener);
}

TEST_F(ProducerTest, WithoutAnInstalledQueueRunLoopItemsAreDropped) {
    Listener listener;
    source->subscribe(&listener, kDeliveryRunLoop);
    // install returns the queue it replaces, saved so it can be put back; with nullptr installed
    // the run-loop item is dropped, not held.
    IRunLoopQueue* const mine = RunLoopQueueRegistry::install(nullptr);
    source->ping(1);
    source->unsubscribe(&listener);
    RunLoopQueueRegistry::install(mine);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(listener.values.empty());
}

}  // namespace
}  // namespace devio
