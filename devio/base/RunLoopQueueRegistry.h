#pragma once
/// \file
/// The process's run-loop queue as producers reach it.

#include "devio/Export.h"
#include "devio/base/IRunLoopQueue.h"
#include "devio/base/RunLoopItem.h"

namespace devio {

/// The process's one run-loop queue as seen by producers. Install it before any
/// producer runs and uninstall it only after they have stopped. The facade
/// CDevio::instance() installs itself before main() runs.
class DEVIO_API RunLoopQueueRegistry {
public:
    /// Makes queue the target (null removes it); returns the previous one.
    static IRunLoopQueue* install(IRunLoopQueue* queue);
    static IRunLoopQueue* installed();

    /// Forward to the installed queue; with none the item is dropped.
    static void enqueue_event_for_runloop(RunLoopItem item);
    static void remove_runloop_events(const void* subscriber, const void* producer_tag);
};

}  // namespace devio
