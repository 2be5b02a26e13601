#pragma once
/// \file
/// Producer, the base of every object that raises events, and the delivery
/// values of a subscription.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "devio/Export.h"
#include "devio/base/RunLoopItem.h"
#include "devio/base/RunLoopQueueRegistry.h"

namespace devio {

/// Delivery of a subscription: the handler runs on the thread that calls
/// IDeviceManager::call_event_from_runloop(), the host's run-loop thread.
inline constexpr int kDeliveryRunLoop = 0;
/// Delivery of a subscription: the handler runs on the thread that raises
/// the event, before that thread goes on.
inline constexpr int kDeliveryImmediate = 1;

/// Raises events of kind E to subscribers, either on the producing thread
/// (immediate) or through the host's run loop.
///
/// The library's event sources are producers of their event classes (a
/// device of IDevice::Report, IDevice::Connect, ...; a timer of
/// ITimer::TimerEvent). A program reaches them through Subscriber, which
/// finds the Producer behind the interface it holds.
///
/// \par Threads
/// produce() runs on the raising thread, under the producer's lock: it calls
/// each immediate subscriber there before it returns, then queues one
/// RunLoopItem per run-loop subscriber with the installed run-loop queue
/// (RunLoopQueueRegistry; with none the item is dropped), which the host runs
/// later on its own thread. An immediate handler may unsubscribe any
/// subscriber, itself included, but holds the lock while it runs: the
/// producer's next event and a subscribe() or unsubscribe() on another
/// thread wait for it. A subscriber added while an event is being delivered
/// does not get that event.
template <class E>
class DEVIO_API Producer {
public:
    using Call = std::function<void(E*)>;

    Producer() = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    /// Subscribers are not told; their weak references simply expire.
    virtual ~Producer() = default;

    /// delivery 1: immediate, 0: run loop, anything else: accepted and ignored.
    /// Returns false only when on_subscribe refuses (or subscriber is null).
    virtual bool subscribe(E* subscriber, int delivery);

    /// Removes the subscriber from both deliveries. Its queued run-loop items
    /// from this producer are discarded. Once this returns, no immediate handler
    /// of the subscriber runs on this producer on another thread.
    virtual void unsubscribe(E* subscriber);

    /// Calls every immediate subscriber in ascending pointer order, then queues
    /// one item per run-loop subscriber, all under the producer's lock.
    virtual void produce(Call call, std::string name);

    virtual int subscriber_count() const;

    /// Identity of this producer in queued run-loop items.
    const void* producer_tag() const { return &runloop_; }

protected:
    /// Called without the lock before a subscription is recorded; false refuses it.
    virtual bool on_subscribe(E* /*subscriber*/) { return true; }
    /// Called under the lock right after a subscription is recorded.
    virtual void on_subscription_added(E* /*subscriber*/, bool /*immediate*/) {}
    /// Called without the lock after a subscription was removed.
    virtual void on_unsubscribe(E* /*subscriber*/) {}

private:
    // Subscriber to the stamp of its subscription: a delivery skips subscribers
    // added after it started, and the walk survives handlers that change the set.
    using Set = std::map<E*, std::uint64_t>;

    Set& set_for(int delivery) { return delivery == kDeliveryImmediate ? immediate_ : runloop_; }
    bool erase_locked(Set& set, E* subscriber);
    void deliver_immediate(const Call& call, std::uint64_t last_stamp);
    void queue_runloop(const Call& call, const std::string& name, std::uint64_t last_stamp);

    mutable std::recursive_mutex lock_;
    Set immediate_;
    Set runloop_;
    std::uint64_t stamp_ = 0;
};

template <class E>
bool Producer<E>::subscribe(E* subscriber, int delivery) {
    if (delivery != kDeliveryRunLoop && delivery != kDeliveryImmediate) return true;
    if (subscriber == nullptr) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (set_for(delivery).count(subscriber) != 0) return true;
    }
    if (!on_subscribe(subscriber)) return false;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (set_for(delivery).emplace(subscriber, stamp_ + 1).second) {
        ++stamp_;
        on_subscription_added(subscriber, delivery == kDeliveryImmediate);
    }
    return true;
}

template <class E>
bool Producer<E>::erase_locked(Set& set, E* subscriber) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return set.erase(subscriber) != 0;
}

template <class E>
void Producer<E>::unsubscribe(E* subscriber) {
    // Hooks run without the lock: a hook that stops a thread must not wait
    // for a delivery blocked on this lock.
    if (erase_locked(immediate_, subscriber)) on_unsubscribe(subscriber);
    if (erase_locked(runloop_, subscriber)) {
        on_unsubscribe(subscriber);
        RunLoopQueueRegistry::remove_runloop_events(subscriber, producer_tag());
    }
}

template <class E>
void Producer<E>::produce(Call call, std::string name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::uint64_t last_stamp = stamp_;
    deliver_immediate(call, last_stamp);
    queue_runloop(call, name, last_stamp);
}

template <class E>
void Producer<E>::deliver_immediate(const Call& call, std::uint64_t last_stamp) {
    // Re-find the next subscriber after each handler: a handler may
    // unsubscribe (or destroy) any subscriber, itself included.
    for (auto it = immediate_.begin(); it != immediate_.end();) {
        E* const subscriber = it->first;
        if (it->second <= last_stamp) call(subscriber);
        it = immediate_.upper_bound(subscriber);
    }
}

template <class E>
void Producer<E>::queue_runloop(const Call& call, const std::string& name,
                                std::uint64_t last_stamp) {
    for (auto it = runloop_.begin(); it != runloop_.end();) {
        E* const subscriber = it->first;
        if (it->second <= last_stamp) {
            RunLoopItem item;
            item.call = [call, subscriber] { call(subscriber); };
            item.subscriber = subscriber;
            item.producer_tag = producer_tag();
            item.name = name;
            RunLoopQueueRegistry::enqueue_event_for_runloop(std::move(item));
        }
        it = runloop_.upper_bound(subscriber);
    }
}

template <class E>
int Producer<E>::subscriber_count() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int>(immediate_.size() + runloop_.size());
}

}  // namespace devio
