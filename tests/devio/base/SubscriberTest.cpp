/*
 * Checks the subscriber side: a Listener subscribes through a shared_ptr to the event's declaring
 * interface, which is cast to the producer type, and keeps a record of its producers so
 * unsubscribe, unsubscribe_all and its destructor can leave them and drop its queued items. A
 * failed cast is reported through the per-thread error record, which the fixture clears before and
 * after each test.
 */
#include "devio/base/Subscriber.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/EventTestTypes.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "devio/base/ThreadError.h"

namespace devio {
namespace {

using test::as_event;
using test::ISource;
using test::Listener;
using test::ManualRunLoopQueue;
using test::OtherSource;
using test::Source;

class SubscriberTest : public ::testing::Test {
protected:
    void SetUp() override { ThreadError::clear(); }
    void TearDown() override { ThreadError::clear(); }

    ManualRunLoopQueue queue;
    std::shared_ptr<Source> source = std::make_shared<Source>();
};

// Subscribing and unsubscribing through the ISource pointer acts on the Source itself; after
// unsubscribe, ping 5 is not delivered.
TEST_F(SubscriberTest, SubscribesThroughTheDeclaringInterface) {
    Listener listener;
    std::shared_ptr<ISource> as_interface = source;
    ASSERT_TRUE(listener.subscribe(as_interface, kDeliveryImmediate, "Listener::Ping"));
    source->ping(4);
    EXPECT_EQ(listener.values, std::vector<int>{4});
    listener.unsubscribe(as_interface);
    source->ping(5);
    EXPECT_EQ(listener.values, std::vector<int>{4});
    EXPECT_EQ(source->subscriber_count(), 0);
}

// Both a source of another event type and a null pointer fail the cast, and the error set just
// before is overwritten in all three fields.
TEST_F(SubscriberTest, ProducerOfAnotherEventGivesError43) {
    struct Case {
        const char* label;
        std::shared_ptr<ISource> source;
    };
    const Case cases[] = {{"other event type", std::make_shared<OtherSource>()}, {"no source", nullptr}};
    for (const auto& c : cases) {
        Listener listener;
        set_thread_error(NoResponse, 9, "earlier");
        EXPECT_FALSE(listener.subscribe(c.source, kDeliveryImmediate, "x")) << c.label;
        const ThreadError r = thread_error();
        EXPECT_EQ(r.err, SubscribeCastFailed) << c.label;
        EXPECT_EQ(r.sys, 0u) << c.label;
        EXPECT_STREQ(r.str, "dynamic pointer cast in subscribe failed") << c.label;
    }
}

// Neither a source of the wrong type nor a Source never subscribed to changes the count or sets an
// error.
TEST_F(SubscriberTest, UnsubscribeFromAMismatchedSourceChangesNothing) {
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryImmediate, "x"));
    listener.unsubscribe(std::shared_ptr<ISource>(std::make_shared<OtherSource>()));
    listener.unsubscribe(std::make_shared<Source>());  // right type, never subscribed
    EXPECT_EQ(source->subscriber_count(), 1);
    EXPECT_EQ(thread_error().err, NoError);
}

// The second subscribe with another delivery returns true but keeps the immediate one: no hooks
// run, one call arrives and nothing is queued.
TEST_F(SubscriberTest, SecondSubscribeKeepsTheFirstDelivery) {
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryImmediate, "x"));
    EXPECT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "x"));
    EXPECT_EQ(source->subscriber_count(), 1);
    EXPECT_EQ(source->hooks, (std::vector<std::string>{"subscribe", "added immediate"}));
    source->ping(1);
    EXPECT_EQ(listener.values, std::vector<int>{1});
    EXPECT_EQ(queue.size(), 0u);
}

// A refused attempt leaves no record behind, so the later subscribe reaches the Source and is
// counted.
TEST_F(SubscriberTest, RefusedSubscriptionLeavesNoReference) {
    Listener listener;
    source->refuse = true;
    EXPECT_FALSE(listener.subscribe(source, kDeliveryImmediate, "x"));
    // No stale record: once allowed, the subscription really happens.
    source->refuse = false;
    EXPECT_TRUE(listener.subscribe(source, kDeliveryImmediate, "x"));
    EXPECT_EQ(source->subscriber_count(), 1);
    source->ping(2);
    EXPECT_EQ(listener.values, std::vector<int>{2});
}

// When leaving goes out of scope it leaves both producers and removes its queued item, so only
// staying's item remains.
TEST_F(SubscriberTest, DestroyedSubscriberLeavesEveryLiveProducerAndItsQueue) {
    auto other = std::make_shared<Source>();
    Listener staying;
    ASSERT_TRUE(staying.subscribe(source, kDeliveryRunLoop, "x"));
    {
        Listener leaving;
        ASSERT_TRUE(leaving.subscribe(source, kDeliveryRunLoop, "x"));
        ASSERT_TRUE(leaving.subscribe(other, kDeliveryImmediate, "x"));
        source->ping(1);
        ASSERT_EQ(queue.size(), 2u);
    }
    EXPECT_EQ(source->subscriber_count(), 1);
    EXPECT_EQ(other->subscriber_count(), 0);
    EXPECT_EQ(queue.subscribers(), std::vector<const void*>{as_event(&staying)});
    other->ping(2);  // would reach a destroyed object if it were still recorded
    EXPECT_EQ(queue.run_all(), 1);
    EXPECT_EQ(staying.values, std::vector<int>{1});
}

// The Source is destroyed while its item for the listener is still queued; destroying the listener
// still removes that item.
TEST_F(SubscriberTest, ItemsOfADeadProducerAreDiscardedWithTheSubscriber) {
    {
        Listener listener;
        ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "x"));
        source->ping(1);
        source.reset();  // producer gone, its item still queued for the listener
        ASSERT_EQ(queue.size(), 1u);
    }
    EXPECT_EQ(queue.size(), 0u);  // running it now would call a destroyed listener
}

// unsubscribe_all leaves the live source and also drops the record and queued item of the
// destroyed producer.
TEST_F(SubscriberTest, UnsubscribeAllLeavesLiveAndDeadProducers) {
    auto doomed = std::make_shared<Source>();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryImmediate, "x"));
    ASSERT_TRUE(listener.subscribe(doomed, kDeliveryRunLoop, "x"));
    doomed->ping(1);
    doomed.reset();
    listener.unsubscribe_all();
    EXPECT_EQ(source->subscriber_count(), 0);
    EXPECT_EQ(queue.size(), 0u);
    // The record is gone too: subscribing again really subscribes.
    ASSERT_TRUE(listener.subscribe(source, kDeliveryImmediate, "x"));
    EXPECT_EQ(source->subscriber_count(), 1);
}

// Unsubscribing removes both queued items, and the later subscribe is a new one, so only ping 3
// arrives.
TEST_F(SubscriberTest, UnsubscribeByTheSubscriberDiscardsItsQueuedItems) {
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "x"));
    source->ping(1);
    source->ping(2);
    listener.unsubscribe(source);
    EXPECT_EQ(queue.size(), 0u);
    // Subscribing again is a fresh subscription.
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "x"));
    source->ping(3);
    queue.run_all();
    EXPECT_EQ(listener.values, std::vector<int>{3});
}

}  // namespace
}  // namespace devio
