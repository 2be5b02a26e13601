// Producing, subscribing and unsubscribing from several threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventTestTypes.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio {
namespace {

using test::ISource;
using test::ManualRunLoopQueue;
using test::PlainSource;

constexpr auto kDeadline = std::chrono::seconds(30);

// Counts calls and flags any call that starts after unsubscribe returned.
class Watched : public Subscriber<ISource::Ping> {
public:
    void onPing(int, std::string) override {
        if (unsubscribed.load()) late_calls.fetch_add(1);
        std::lock_guard<std::mutex> guard(mutex);
        ++calls;
        changed.notify_all();
    }

    bool wait_calls(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kDeadline, [&] { return calls >= n; });
    }

    std::atomic<bool> unsubscribed{false};
    std::atomic<int> late_calls{0};
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

TEST(ConcurrentDelivery, NoImmediateCallAfterUnsubscribeReturns) {
    ManualRunLoopQueue queue;
    auto source = std::make_shared<PlainSource>();
    Watched watched;
    ASSERT_TRUE(watched.subscribe(source, kDeliveryImmediate, "watched"));
    std::atomic<bool> done{false};
    std::atomic<int> produced{0};
    std::thread producer([&] {
        while (!done.load()) {
            source->ping(1);
            produced.fetch_add(1);
        }
    });
    ASSERT_TRUE(watched.wait_calls(50));
    watched.unsubscribe(source);
    watched.unsubscribed.store(true);
    // Let the producer go on for a while after the unsubscription.
    const int after = produced.load();
    while (produced.load() < after + 200) std::this_thread::yield();
    done.store(true);
    producer.join();
    EXPECT_EQ(watched.late_calls.load(), 0);
}

TEST(ConcurrentDelivery, ProducersAndChurningSubscribersWithADrainingHost) {
    ManualRunLoopQueue queue;
    auto source = std::make_shared<PlainSource>();
    test::Listener steady_now;
    test::Listener steady_later;
    ASSERT_TRUE(steady_now.subscribe(source, kDeliveryImmediate, "now"));
    ASSERT_TRUE(steady_later.subscribe(source, kDeliveryRunLoop, "later"));

    constexpr int kEventsPerThread = 300;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEventsPerThread; ++i) source->ping(i);
            finished.fetch_add(1);
        });
    }
    threads.emplace_back([&] {
        // Immediate subscribers come and go on their own thread while events flow.
        for (int i = 0; i < 200; ++i) {
            test::ThreadSafeListener churn;
            churn.subscribe(source, kDeliveryImmediate, "churn");
        }
        finished.fetch_add(1);
    });
    // The host thread drains, and run-loop subscribers come and go on it, as
    // they must: an item it has already taken cannot be recalled.
    int drained = 0;
    while (finished.load() < 3) {
        drained += queue.run_all();
        test::Listener churn;
        churn.subscribe(source, kDeliveryRunLoop, "churn");
        if (queue.run_one()) ++drained;
    }
    for (auto& t : threads) t.join();
    drained += queue.run_all();

    EXPECT_EQ(steady_now.values.size(), 2u * kEventsPerThread);
    EXPECT_EQ(steady_later.values.size(), 2u * kEventsPerThread);
    EXPECT_GE(drained, 2 * kEventsPerThread);
    EXPECT_EQ(source->subscriber_count(), 2);
}

}  // namespace
}  // namespace devio
