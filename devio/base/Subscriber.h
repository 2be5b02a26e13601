#pragma once
/// \file
/// Subscriber, the base of every class that receives events.

#include <map>
#include <memory>
#include <string>

#include "devio/Export.h"
#include "devio/base/ErrorCode.h"
#include "devio/base/Producer.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/ThreadError.h"

namespace devio {

/// Base of every class that receives events of kind E. Remembers the producers
/// it subscribed to and leaves them when destroyed.
///
/// E is an event class nested in the interface that raises it
/// (IDeviceManager::ArrivalRemoval, IDevice::Report, ITimer::TimerEvent, ...);
/// the subscriber overrides its handlers. A class that receives several kinds
/// derives from one Subscriber per kind.
///
/// \code
/// class Watch : public devio::Subscriber<devio::IDeviceManager::ArrivalRemoval> {
/// public:
///     void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override;
/// };
///
/// Watch watch;
/// std::shared_ptr<devio::IDeviceManager> manager = devio::CDevio::instance();
/// watch.subscribe(manager, devio::kDeliveryRunLoop, "watch");
/// \endcode
///
/// \par Threads
/// A handler runs where its delivery says (kDeliveryRunLoop, kDeliveryImmediate;
/// see Producer). The record of subscriptions has no lock: subscribe(),
/// unsubscribe() and unsubscribe_all() of one object are called from one
/// thread at a time, normally the run-loop thread. A subscriber with
/// run-loop delivery is destroyed on the run-loop thread: an item the host
/// has already taken from the queue is not recalled.
template <class E>
class DEVIO_API Subscriber : public E {
public:
    Subscriber() = default;
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    /// Leaves every producer still alive. Immediate handlers may run on other
    /// threads until then, so a class that receives them there calls
    /// unsubscribe_all() first thing in its own destructor: by the time this
    /// base destructor runs, the derived part is already gone.
    ~Subscriber() override;

    /// Leaves every producer and discards the queued items meant for this object.
    void unsubscribe_all();

    /// source is the interface that declares E (IDeviceManager, ITimer, ...);
    /// it must also be a Producer<E>, otherwise error 43 and false. A second
    /// call for the same producer returns true whatever its delivery. name is a
    /// descriptive label only.
    template <class I>
    bool subscribe(std::shared_ptr<I> source, int delivery, std::string name);

    /// A source that is not a Producer<E>, or not subscribed, is ignored.
    template <class I>
    void unsubscribe(std::shared_ptr<I> source);

private:
    E* self() { return static_cast<E*>(this); }

    // Producer (by control block) to its tag, kept so that queued items can be
    // discarded even after the producer is gone.
    std::map<std::weak_ptr<Producer<E>>, const void*, std::owner_less<>> subscriptions_;
};

template <class E>
Subscriber<E>::~Subscriber() {
    unsubscribe_all();
}

template <class E>
void Subscriber<E>::unsubscribe_all() {
    for (auto& [weak, tag] : subscriptions_) {
        if (auto producer = weak.lock()) {
            producer->unsubscribe(self());
        } else {
            // A dead producer cannot unsubscribe us, but items it queued for
            // this object may still wait in the run loop.
            RunLoopQueueRegistry::remove_runloop_events(self(), tag);
        }
    }
    subscriptions_.clear();
}

template <class E>
template <class I>
bool Subscriber<E>::subscribe(std::shared_ptr<I> source, int delivery, std::string /*name*/) {
    std::shared_ptr<Producer<E>> producer = std::dynamic_pointer_cast<Producer<E>>(source);
    if (!producer) {
        set_thread_error(SubscribeCastFailed, 0, "dynamic pointer cast in subscribe failed");
        return false;
    }
    std::weak_ptr<Producer<E>> weak = producer;
    if (subscriptions_.count(weak) != 0) return true;
    const bool subscribed = producer->subscribe(self(), delivery);
    if (subscribed) subscriptions_.emplace(std::move(weak), producer->producer_tag());
    return subscribed;
}

template <class E>
template <class I>
void Subscriber<E>::unsubscribe(std::shared_ptr<I> source) {
    std::shared_ptr<Producer<E>> producer = std::dynamic_pointer_cast<Producer<E>>(source);
    if (!producer) return;
    auto it = subscriptions_.find(std::weak_ptr<Producer<E>>(producer));
    if (it == subscriptions_.end()) return;
    producer->unsubscribe(self());
    subscriptions_.erase(it);
}

}  // namespace devio
