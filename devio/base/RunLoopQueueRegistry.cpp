#include "devio/base/RunLoopQueueRegistry.h"

#include <atomic>
#include <utility>

#include "devio/log/xLog.h"

namespace devio {

namespace {
// Stands for the library facade that producers reach; constant-initialised so
// producers in static objects find it in a defined state.
constinit std::atomic<IRunLoopQueue*> g_queue{nullptr};
}  // namespace

IRunLoopQueue* RunLoopQueueRegistry::install(IRunLoopQueue* queue) { return g_queue.exchange(queue); }

IRunLoopQueue* RunLoopQueueRegistry::installed() { return g_queue.load(); }

void RunLoopQueueRegistry::enqueue_event_for_runloop(RunLoopItem item) {
    IRunLoopQueue* const queue = g_queue.load();
    if (queue == nullptr) {
        xLogPrint("Untagged", 2, "devio::RunLoopQueueRegistry::enqueue_event_for_runloop",
                  "no run-loop queue, dropping %s", item.name.c_str());
        return;
    }
    queue->enqueue_event_for_runloop(std::move(item));
}

void RunLoopQueueRegistry::remove_runloop_events(const void* subscriber, const void* producer_tag) {
    if (IRunLoopQueue* const queue = g_queue.load()) queue->remove_runloop_events(subscriber, producer_tag);
}

}  // namespace devio
