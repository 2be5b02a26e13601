#pragma once
/// \file
/// The run-loop queue interface.

#include "devio/Export.h"
#include "devio/base/RunLoopItem.h"

namespace devio {

/// Where producers hand run-loop deliveries. The library facade installs one
/// (forwarding to the device manager's queue) through RunLoopQueueRegistry;
/// tests install their own and drain it by hand.
class DEVIO_API IRunLoopQueue {
public:
    virtual ~IRunLoopQueue() = default;

    /// Queues the item and wakes the host. Called with the producer's lock held,
    /// so an implementation takes its own lock only after that one.
    virtual void enqueue_event_for_runloop(RunLoopItem item) = 0;

    /// Discards queued items whose subscriber and producer tag both match;
    /// both null discards everything. An item the host has already taken is
    /// not recalled, so run-loop subscribers leave on the host's thread.
    virtual void remove_runloop_events(const void* subscriber, const void* producer_tag) = 0;
};

}  // namespace devio
