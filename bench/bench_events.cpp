// Cost of event delivery: one produce to an immediate subscriber, and one
// run-loop round trip (queue the item, wake the host, run it on the host's call).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "devio/manager/CDevio.h"
#include "devio/manager/DeviceManager.h"
#include "devio/base/IDeviceManager.h"
#include "devio/base/Producer.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/Subscriber.h"

namespace {

using namespace devio;

class ISample {
public:
    virtual ~ISample() = default;
    class Tick {
    public:
        virtual void onTick(int /*value*/) {}
        virtual ~Tick() = default;
    };
};

class Sample : public ISample, public Producer<ISample::Tick> {
public:
    void tick(int value) {
        produce([value](Tick* t) { t->onTick(value); }, "Sample::Tick::onTick");
    }
};

class Counter : public Subscriber<ISample::Tick> {
public:
    void onTick(int value) override { sum += value; }
    long sum = 0;
};

class Host : public Subscriber<IDeviceManager::RunLoopEvent> {
public:
    void onRunLoopEvent() override { ++wakeups; }
    long wakeups = 0;
};

void BM_ProduceToOneImmediateSubscriber(benchmark::State& state) {
    auto sample = std::make_shared<Sample>();
    Counter counter;
    counter.subscribe(sample, kDeliveryImmediate, "counter");
    for (auto _ : state) sample->tick(1);
    benchmark::DoNotOptimize(counter.sum);
}
BENCHMARK(BM_ProduceToOneImmediateSubscriber);

// Producer -> facade -> device manager queue -> RunLoopEvent -> host call.
void BM_RunLoopRoundTrip(benchmark::State& state) {
    CDevio facade;
    IRunLoopQueue* const previous = RunLoopQueueRegistry::install(&facade);
    {
        Host host;
        host.subscribe(facade.getimpl(), kDeliveryImmediate, "host");
        auto sample = std::make_shared<Sample>();
        Counter counter;
        counter.subscribe(sample, kDeliveryRunLoop, "counter");
        for (auto _ : state) {
            sample->tick(1);
            facade.call_event_from_runloop();
        }
        if (counter.sum != static_cast<long>(state.iterations())) state.SkipWithError("items lost");
    }
    facade.reset();
    RunLoopQueueRegistry::install(previous);
}
BENCHMARK(BM_RunLoopRoundTrip);

// The queue alone: enqueue an item on the device manager and run it.
void BM_EnqueueAndCall(benchmark::State& state) {
    auto manager = std::make_shared<DeviceManager>();
    Host host;
    host.subscribe(std::shared_ptr<IDeviceManager>(manager), kDeliveryImmediate, "host");
    long runs = 0;
    for (auto _ : state) {
        manager->enqueue_event_for_runloop(RunLoopItem{[&runs] { ++runs; }, &host, nullptr, "Bench::Item"});
        manager->call_event_from_runloop();
    }
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_EnqueueAndCall);

}  // namespace

BENCHMARK_MAIN();
