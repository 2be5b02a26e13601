// How the library's cost grows with the machine and the work, over the
// simulated host. Run by hand:
//   bench_scale [--plugs N] [--starts N]
//
// 1. The R88 mouse among N foreign HID nodes (N = 1, 16, 64, 256; two other
//    makers, each node a keyboard, a consumer-control and a vendor-page
//    collection) and R receivers (R = 0..3) with six paired devices each.
//    Per size: start -> mouse announced (device manager made -> the mouse's
//    arrival reaches the subscriber), start -> every device announced, the
//    initial enumeration per node, threads and RSS per open device, hot-plug
//    latency (host arrival of the mouse -> announced), and the opens of each
//    foreign node, counted at the host seam.
// 2. A Tavro 2.0 device with 40 features started without and with its reply
//    cache file, 1 ms per report: exchanges and time to ready.
// 3. Start -> mouse announced with 64 foreign nodes, the updater's case.
//
// Each size runs in a child process of its own, so that its memory and
// threads are counted from a clean start.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ForeignKeyboardModel.h"
#include "ProcessStatus.h"
#include "RunLoopPump.h"
#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/base/IDeviceManager.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"
#include "devio/manager/DeviceManager.h"
#include "devio/manager/HidHostSetup.h"
#include "devio/platform/HidText.h"
#include "devio/protocol/IDevice.h"
#include "sim/ReceiverModel.h"
#include "sim/Scenario.h"
#include "sim/SimHost.h"
#include "sim/Tavro20Model.h"
#include "sim/TavroFrame.h"
#include "sim/VendorHidLayout.h"

namespace {

using Clock = std::chrono::steady_clock;
using devio::IDevice;
using devio::IDeviceManager;

// Measures how the device library's start, hot-plug latency, memory and threads grow with the
// number of HID nodes and receivers on the simulated host, and how much a reply cache file speeds
// up a 40-feature device's start. SizeRun builds a machine of foreign keyboard nodes, receivers
// and the mouse behind a CountingHost that tallies opens per path, then starts a Library several
// times. Each Library wraps a DeviceManager installed as the run-loop queue, and a Pump on this
// thread runs the queued items until the Watcher has seen the awaited arrivals. inChild forks
// every measurement and returns its plain result struct through a pipe, so those structs hold only
// fixed-size fields. main prints a row per size, fits slopes, checks the goals and exits 1 when
// any size failed.
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr std::size_t kPairedPerReceiver = 6;

// Fractional milliseconds, so sub-millisecond steps stay visible: 1500 us gives 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- the process, from /proc ----

long rssKib() { return bench::ProcessStatus::rssKib(); }
// Like rssKib, -1 when /proc/self/status has no such line, which would skew the differences main
// prints.
long threadCount() { return bench::ProcessStatus::threads(); }

// ---- foreign devices ----

using bench::ForeignKeyboardModel;

// ---- a device with 40 features ----

std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
// The two bytes of a 16-bit value for a reply payload: kProductId 0x0028 gives hi 0x00 and lo
// 0x28.
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

// Root, feature set, firmware information and 37 features that only need
// listing: 40 in the table.
std::vector<sim::FeatureEntry> fortyFeatures() {
    // 37 numbers; with the two entries the table starts with this makes 39 entries here, while
    // startForty counts a run as ok only when the library reports kFeatures, 40.
    static constexpr std::uint16_t kListed[] = {
        0x0005, 0x0007, 0x1000, 0x1001, 0x1300, 0x1800, 0x1805, 0x1806, 0x1814, 0x1815, 0x1981, 0x1982, 0x1983,
        0x1A00, 0x1A01, 0x1B00, 0x1B03, 0x1B04, 0x1BC0, 0x1C00, 0x1F1F, 0x1F20, 0x2005, 0x2006, 0x2110, 0x2121,
        0x2130, 0x2201, 0x2205, 0x2230, 0x2240, 0x2400, 0x40A0, 0x4220, 0x4540, 0x6100, 0x8060};
    std::vector<sim::FeatureEntry> table{{0x0001, 0, 1}, {0x0003, 0, 1}};
    for (const auto number : kListed) table.push_back({number, 0, 0});
    return table;
}

// Its firmware entity answers like the simulated mouse's (byte 8 clear) or
// with bit 0 of byte 8 set, which lets the identity be taken from the first
// read of the entity.
class FortyFeatureModel : public sim::Tavro20Model {
public:
    // The flag is stored as 0 or 1 and sent as payload byte 8 of the firmware entity reply.
    explicit FortyFeatureModel(bool entityFlag)
        : Tavro20Model(fortyFeatures(), {}, std::nullopt, 0), entityFlag_(entityFlag ? 1 : 0) {}

    static constexpr std::uint16_t kProductId = 0x0028;
    static constexpr std::size_t kFeatures = 40;

    // The vendor id and Application mode make the library treat it as one of ours; main's Library
    // watches for kProductId, so this device is the one timed.
    sim::DeviceIdentity identity() const override {
        return {devio::kVendorId, kProductId, 0x0300, u"R88 Forty", sim::DeviceMode::Application};
    }
    // A single vendor interface, so it shows up as one node and no keyboard or consumer
    // collections.
    std::vector<sim::SimInterface> interfaces() const override { return {sim::VendorHidLayout::vendorInterface()}; }

protected:
    // Only feature 0x0003 (firmware information) is answered here; every other number gets an
    // invalid-function error, and the listed features are never asked anything beyond their place
    // in the table.
    void handleFeature(std::uint16_t number, const std::vector<std::uint8_t>& request,
                       sim::DeviceActions& actions) override {
        if (number != 0x0003) {
            actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrInvalidFunction));
            return;
        }
        switch (sim::TavroFrame::function(request)) {
        case 0:
            // Function 0: the product id goes at payload positions 7 and 8, high byte first, built
            // with hi and lo.
            actions.reply(sim::TavroFrame::longReply(request, {1, 0, 0, 0x40, 0x28, 0x00, 0x01, hi(kProductId),
                                                               lo(kProductId), 0, 0, 0, 0, 0}));
            return;
        case 1:
            // Only entity 0 exists; any other entity index is answered with out-of-range.
            if (param(request, 0) == 0) {
                actions.reply(
                    sim::TavroFrame::longReply(request, {0, 'F', '4', '0', 0x03, 0x00, 0x00, 0x11, entityFlag_}));
            } else {
                actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrOutOfRange));
            }
            return;
        default:
            actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrInvalidFunction));
        }
    }

private:
    const std::uint8_t entityFlag_;
};

// ---- the host seam: opens per path ----

class CountingHost : public devio::IHidHost {
public:
    // Forwards every call to the simulated host unchanged; only open adds bookkeeping.
    explicit CountingHost(std::shared_ptr<sim::SimHost> inner) : inner_(std::move(inner)) {}

    devio::HidEnumeration enumerate() override { return inner_->enumerate(); }
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string& path) override {
        {
            // The library may open nodes from its own threads while the benchmark thread reads
            // opens(), so the map is guarded.
            std::lock_guard lock(mutex_);
            // Keys are lower-cased, so two spellings of one path add to the same count.
            ++opens_[devio::hidtext::lowerCase(path)];
        }
        return inner_->open(path);
    }
    std::unique_ptr<devio::IHidMonitor> createMonitor() override { return inner_->createMonitor(); }
    devio::HostResult<std::string> instanceFromPath(const std::string& path) override {
        return inner_->instanceFromPath(path);
    }
    devio::HostResult<std::string> parentInstance(const std::string& instance) override {
        return inner_->parentInstance(instance);
    }
    std::shared_ptr<devio::IBluetoothHost> bluetooth() override { return inner_->bluetooth(); }
    std::string describeOpenError(const std::string& path, devio::HostError error) override {
        return inner_->describeOpenError(path, error);
    }
    std::shared_ptr<devio::IGattHost> gattHost() override { return inner_->gattHost(); }
    std::string lockScope() const override { return inner_->lockScope(); }
    std::optional<devio::HidAttributes> idsWithoutOpening(const std::string& path) override {
        return inner_->idsWithoutOpening(path);
    }

    // A copy taken under the lock, so the caller can iterate it without holding the mutex.
    std::map<std::string, long> opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }

private:
    const std::shared_ptr<sim::SimHost> inner_;
    std::mutex mutex_;
    std::map<std::string, long> opens_;
};

// ---- the host's side of the run loop ----

using Pump = bench::RunLoopPump;

// Arrivals and removals as the library's user sees them, with their times.
class Watcher : public devio::Subscriber<IDeviceManager::ArrivalRemoval> {
public:
    // The product id whose arrival on the host bus is timed.
    explicit Watcher(std::uint16_t wanted) : wanted_(wanted) {}
    ~Watcher() override { leave(); }

    // Unsubscribes first so no event can arrive afterwards, then drops every device pointer it
    // holds so the devices can go before the manager does.
    void leave() {
        unsubscribe_all();
        present.clear();
        wanted.reset();
    }

    // Reached through run-loop events and also called directly by Library::subscribe for devices
    // already listed; the present set makes a device that is listed and then announced count once.
    // The time is taken before any set work.
    void onDeviceArrival(std::shared_ptr<IDevice> device) override {
        const auto now = Clock::now();
        if (!present.insert(device).second) return;
        ++arrivals;
        lastArrival = now;
        // The same product id seen through a receiver does not count; only a host-bus device
        // becomes wanted.
        if (device->bus_type() == devio::kBusTypeHost && device->pid() == wanted_) {
            wanted = device;
            wantedArrival = now;
            ++wantedArrivals;
        }
    }

    // Every removal is counted, even of a device never announced; wanted clears only when the
    // announced pointer itself goes.
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override {
        ++removals;
        present.erase(device);
        if (device == wanted) wanted.reset();
    }

    // Public so the waiting lambdas can read them; they change only on the thread that runs the
    // pump, so no lock is needed.
    long arrivals = 0;
    long removals = 0;
    long wantedArrivals = 0;
    Clock::time_point lastArrival;
    Clock::time_point wantedArrival;
    std::set<std::shared_ptr<IDevice>> present;
    std::shared_ptr<IDevice> wanted;

private:
    const std::uint16_t wanted_;
};

// The library over one host, as a program sets it up.
class Library {
public:
    // The manager becomes the installed run-loop queue, and the one installed before is kept for
    // the destructor. A non-empty dataDir sets the persistent data directory, where startForty
    // looks for the cache file.
    Library(std::shared_ptr<devio::IHidHost> host, std::uint16_t wanted, const std::string& dataDir = {})
        : watcher_(wanted) {
        manager_ = std::make_shared<devio::DeviceManager>(devio::HidHostSetup::factories(std::move(host)));
        previousQueue_ = devio::RunLoopQueueRegistry::install(manager_.get());
        manager_->config_set(devio::kConfigUsbActive, true);
        manager_->config_set(devio::kConfigVarnelActive, true);
        if (!dataDir.empty()) manager_->persistent_data_directory(dataDir);
    }

    // Queued items are run first so none is left pointing at the watcher; then both subscribers
    // leave, leftover run-loop events are dropped, the earlier queue is put back and only then is
    // the manager released.
    ~Library() {
        pump_.settle(*manager_, std::chrono::milliseconds(20));
        watcher_.leave();
        pump_.unsubscribe_all();
        manager_->remove_runloop_events(nullptr, nullptr);
        devio::RunLoopQueueRegistry::install(previousQueue_);
        manager_.reset();
    }

    // As a program starts: subscribing runs the initial enumeration on this
    // thread; the devices found then are listed, not announced by events.
    bool subscribe() {
        // The subscriptions take the manager as IDeviceManager.
        const std::shared_ptr<IDeviceManager> asManager = manager_;
        // The pump takes wake-ups immediately on whatever thread raises them, while the watcher is
        // delivered through the run loop, so its callbacks run only inside until and settle on
        // this thread.
        if (!pump_.subscribe(asManager, devio::kDeliveryImmediate, "scale pump")) return false;
        if (!watcher_.subscribe(asManager, devio::kDeliveryRunLoop, "scale")) return false;
        // Devices found by the initial enumeration are not announced by events, so they are fed in
        // by hand; a later event for one of them is ignored by the present set.
        for (const auto& device : manager_->devices()) watcher_.onDeviceArrival(device);
        return true;
    }

    bool until(const std::function<bool()>& done) { return pump_.until(*manager_, done); }
    void settle(Clock::duration quiet) { pump_.settle(*manager_, quiet); }

    Watcher& watcher() { return watcher_; }

private:
    // Reset explicitly in the destructor body, after the pump and watcher have unsubscribed and
    // before they are destroyed.
    std::shared_ptr<devio::DeviceManager> manager_;
    devio::IRunLoopQueue* previousQueue_ = nullptr;
    Pump pump_;
    Watcher watcher_;
};

// Nearest rank on a sorted copy. 50 values at p 99: ceil(49.5) is 50, index 49, the largest; 5
// values at p 50: ceil(2.5) is 3, index 2. The rank is clamped to 1..size, and an empty list gives
// NaN.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// With an even count this is the lower middle: 4 values give rank 2, index 1.
double median(std::vector<double> values) { return percentile(std::move(values), 50.0); }

// ---- one size of the machine, in a child process ----

struct SizeResult {
    // Crosses the pipe from the child as raw bytes, so it holds only plain fields; the failure
    // text is cut to fit its 200 bytes.
    bool ok = false;
    char failure[200] = {};
    int foreign = 0;
    int receivers = 0;
    long nodes = 0;
    long devices = 0;
    double startToMouseMs = 0;       // median of the starts
    double startToAllMs = 0;
    double enumerationMs = 0;        // the subscribing call: initial enumeration
    // Base values are read before the first Library is made, after values once that start has
    // settled; later starts don't touch them.
    long rssBase = 0, rssAfter = 0;  // KiB, first start
    long threadsBase = 0, threadsAfter = 0;
    long foreignOpened = 0;          // foreign nodes opened at least once
    long foreignOpens = 0;           // opens of foreign nodes in all
    long foreignOpensWhilePlugging = 0;
    long hotPluggedForeignOpens = 0;  // opens of one foreign node plugged while the library runs
    // Taken from ForeignKeyboardModel's static counter, which counts for the whole child process;
    // each size runs in a fresh process, so it starts at zero.
    long foreignWrites = 0;
    int plugs = 0;
    double plugMedianMs = 0;
    double plugP99Ms = 0;
    double plugMaxMs = 0;
};

// Defaults when no flags are given; parse accepts 1 to 100000 for each.
struct Options {
    int plugs = 50;
    int starts = 5;
};

class SizeRun {
public:
    // No default devices; each receiver gets six slots paired with the six kinds below, matching
    // kPairedPerReceiver.
    SizeRun(int foreign, int receivers) : foreign_(foreign), receivers_(receivers) {
        scenario_->devices.clear();
        scenario_->receiverSlots = kPairedPerReceiver;
        scenario_->paired = {sim::DeviceKind::Mouse,      sim::DeviceKind::Keyboard, sim::DeviceKind::Tavro10Device,
                             sim::DeviceKind::WheelMouse, sim::DeviceKind::Keyboard, sim::DeviceKind::Tavro10Device};
    }

    // The machine: foreign nodes, then receivers, then the mouse, which is
    // thus enumerated last.
    void makeHost() {
        sim_ = std::make_shared<sim::SimHost>(*scenario_);
        host_ = std::make_shared<CountingHost>(sim_);
        // The index alternates the foreign vendor and whether the node copies our vendor
        // collections' shape.
        for (int i = 0; i < foreign_; ++i) {
            sim_->plug(std::make_shared<ForeignKeyboardModel>(static_cast<std::size_t>(i)));
        }
        for (int r = 0; r < receivers_; ++r) sim_->plug(sim::ReceiverModel::fromScenario(scenario_));
        // Plugged last so it is enumerated after every other node; the serial is kept for the
        // unplugs in plug().
        mouseSerial_ = sim_->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, scenario_));
        // nodes_ counts every path, ours included; foreignPaths_ keeps only paths of devices with
        // another vendor id.
        for (const auto& device : sim_->devices()) {
            nodes_ += static_cast<long>(device.paths.size());
            if (device.identity.vendorId == devio::kVendorId) continue;
            for (const auto& path : device.paths) foreignPaths_.insert(path);
        }
    }

    // The mouse plus each receiver and its six paired devices: R 3 gives 1 + 3 * 7 = 22. Foreign
    // devices are not counted.
    long expectedArrivals() const { return 1 + receivers_ * static_cast<long>(1 + kPairedPerReceiver); }

    // Every start measures timing; the first also measures memory and threads, and the last counts
    // foreign opens and runs the hot-plug rounds before its Library is destroyed.
    SizeResult run(const Options& options) {
        SizeResult result;
        result.foreign = foreign_;
        result.receivers = receivers_;
        makeHost();
        result.nodes = nodes_;

        std::vector<double> toMouse, toAll, enumeration;
        for (int start = 0; start < options.starts; ++start) {
            if (start == 0) {
                result.rssBase = rssKib();
                result.threadsBase = threadCount();
            }
            const auto begun = Clock::now();
            // host_ is kept across starts, so its open counts add up over all starts of this size.
            auto library = std::make_unique<Library>(host_, devio::kTargetApplicationPid);
            if (!library->subscribe()) return fail(result, "the library did not take the subscriptions");
            const auto subscribed = Clock::now();
            Watcher& w = library->watcher();
            // Waits, within the pump's default 10 s limit, until the mouse is announced and the
            // present set holds every expected device.
            if (!library->until([&] { return w.wanted && static_cast<long>(w.present.size()) >= expectedArrivals(); })) {
                return fail(result, "start: " + std::to_string(w.present.size()) + " of " +
                                        std::to_string(expectedArrivals()) + " arrivals, mouse " +
                                        (w.wanted ? "announced" : "missing"));
            }
            // All three times count from before the Library is made, so construction is included;
            // start-to-all uses the latest arrival.
            toMouse.push_back(ms(w.wantedArrival - begun));
            toAll.push_back(ms(w.lastArrival - begun));
            // Construction plus the subscribing call, which runs the initial enumeration on this
            // thread.
            enumeration.push_back(ms(subscribed - begun));
            if (start == 0) {
                // 300 ms with no wake-up lets late work finish; the simulator's traffic record is
                // cleared before reading RSS so it isn't counted as the library's memory.
                library->settle(std::chrono::milliseconds(300));
                sim_->recorder().clear();
                result.rssAfter = rssKib();
                result.threadsAfter = threadCount();
                result.devices = static_cast<long>(w.present.size());
            }
            if (start + 1 == options.starts) {
                countForeignOpens(result);
                // plug fills in the failure itself and leaves ok false.
                if (!plug(*library, options.plugs, result)) return result;
            }
        }
        result.startToMouseMs = median(toMouse);
        result.startToAllMs = median(toAll);
        result.enumerationMs = median(enumeration);
        result.foreignWrites = ForeignKeyboardModel::writes();
        result.ok = true;
        return result;
    }

private:
    // Recounts from scratch over all opens so far, of every start; foreignOpened counts distinct
    // foreign paths, foreignOpens every open of them.
    void countForeignOpens(SizeResult& result) {
        result.foreignOpened = 0;
        result.foreignOpens = 0;
        for (const auto& [path, count] : host_->opens()) {
            if (foreignPaths_.count(path) == 0) continue;
            ++result.foreignOpened;
            result.foreignOpens += count;
        }
    }

    // The mouse unplugged and plugged again; the time from its arrival at
    // the host to its arrival at the subscriber.
    bool plug(Library& library, int plugs, SizeResult& result) {
        Watcher& w = library.watcher();
        const long opensBefore = result.foreignOpens;
        std::vector<double> latencies;
        for (int i = 0; i < plugs; ++i) {
            sim_->unplug(mouseSerial_);
            // wanted clears in onDeviceRemoval when the announced mouse goes.
            if (!library.until([&] { return !w.wanted; })) {
                fail(result, "plug " + std::to_string(i) + ": the mouse's removal was not announced");
                return false;
            }
            // The removal of its second node, then nothing more to do.
            library.settle(std::chrono::milliseconds(5));
            // A count rather than wanted marks the new arrival, since wanted is already clear.
            const long before = w.wantedArrivals;
            const auto plugged = Clock::now();
            mouseSerial_ = sim_->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, scenario_));
            if (!library.until([&] { return w.wantedArrivals > before; })) {
                fail(result, "plug " + std::to_string(i) + ": the mouse's arrival was not announced");
                return false;
            }
            latencies.push_back(ms(w.wantedArrival - plugged));
            // Cleared each round so the traffic record doesn't grow over many plugs.
            sim_->recorder().clear();
        }
        countForeignOpens(result);
        // The recount after plugging less the figure from before: opens made only while plugging
        // the mouse.
        result.foreignOpensWhilePlugging = result.foreignOpens - opensBefore;

        // One more foreign node while the library runs.
        const auto serial = sim_->plug(std::make_shared<ForeignKeyboardModel>(static_cast<std::size_t>(foreign_)));
        library.settle(std::chrono::milliseconds(50));
        const auto opens = host_->opens();
        for (const auto& device : sim_->devices()) {
            if (device.serial != serial) continue;
            for (const auto& path : device.paths) {
                const auto found = opens.find(path);
                if (found != opens.end()) result.hotPluggedForeignOpens += found->second;
            }
        }
        result.plugs = plugs;
        result.plugMedianMs = median(latencies);
        result.plugP99Ms = percentile(latencies, 99.0);
        result.plugMaxMs = *std::max_element(latencies.begin(), latencies.end());
        return true;
    }

    // Cuts the text to fit failure and returns the same result, so callers can write return
    // fail(...).
    SizeResult& fail(SizeResult& result, const std::string& why) {
        std::snprintf(result.failure, sizeof result.failure, "%s", why.c_str());
        result.ok = false;
        return result;
    }

    const int foreign_;
    const int receivers_;
    std::shared_ptr<sim::Scenario> scenario_ = std::make_shared<sim::Scenario>();
    std::shared_ptr<sim::SimHost> sim_;
    std::shared_ptr<CountingHost> host_;
    std::set<std::string> foreignPaths_;
    std::uint32_t mouseSerial_ = 0;
    long nodes_ = 0;
};

// ---- cached and uncached start of the 40-feature device ----

struct CacheRun {
    // Filled from one start; ok only when the library reports exactly 40 features.
    bool ok = false;
    long exchanges = 0;
    long discovery = 0;
    std::size_t features = 0;
    double startToReadyMs = 0;
    double arrivalToReadyMs = 0;
    // Where the time goes: start -> arrival, arrival -> first write, first
    // write -> last reply, last reply -> ready.
    double phasesMs[4] = {};
    // The writes, each with its time after the arrival and its reply's.
    static constexpr int kTimelineLength = 8;
    // Up to 8 writes are kept; replyAtMs[i] ends as the time of the last reply recorded after
    // write i and before the next write.
    int timeline = 0;
    double writeAtMs[kTimelineLength] = {};
    double replyAtMs[kTimelineLength] = {};
    std::uint8_t request[kTimelineLength][4] = {};
};

// Index 0 holds the runs with the entity flag clear, index 1 with it set.
struct CacheResult {
    bool ok = false;
    char failure[200] = {};
    bool fileWritten = false;
    // [entity flag clear, set]: the run with the median time to ready of the repeats.
    CacheRun uncached[2];
    CacheRun cached[2];
};

// Root GetFeature and GetProtocolVersion (not a ping), and the feature set:
// the requests of discovery.
bool isDiscovery(const std::vector<std::uint8_t>& w) {
    // Byte 2 is taken as the feature index and the high nibble of byte 3 as the function: index 0
    // function 0, index 0 function 1 with byte 6 zero, or any request to index 1. A 7-byte request
    // with bytes 2 and 3 of 0x00 and 0x0A is discovery; anything shorter than 7 bytes is not.
    if (w.size() < 7) return false;
    const int function = w[3] >> 4;
    return (w[2] == 0x00 && (function == 0 || (function == 1 && w[6] == 0))) || w[2] == 0x01;
}

// A fresh simulated host with 1 ms per report and only the 40-feature device; dir is shared by the
// uncached and cached starts so the second finds the first's cache file.
CacheRun startForty(const std::string& dir, bool entityFlag) {
    CacheRun run;
    sim::Scenario scenario;
    scenario.devices.clear();
    scenario.latency = std::chrono::milliseconds(1);
    // The recorder's times count from about here.
    const auto origin = Clock::now();
    auto host = std::make_shared<sim::SimHost>(scenario);
    host->plug(std::make_shared<FortyFeatureModel>(entityFlag));
    {
        const auto begun = Clock::now();
        // dataDir goes to the library as its persistent data directory, where the device's cache
        // file is written.
        Library library(host, FortyFeatureModel::kProductId, dir);
        if (!library.subscribe()) return run;
        Watcher& w = library.watcher();
        // wanted is set only by a host-bus arrival of product 0x0028.
        if (!library.until([&] { return w.wanted != nullptr; })) return run;
        // Ready: the whole feature table is known.
        run.features = w.wanted->features().size();
        const auto ready = Clock::now();
        run.startToReadyMs = ms(ready - begun);
        run.arrivalToReadyMs = ms(ready - w.wantedArrival);
        std::optional<Clock::time_point> firstWrite, lastReply;
        // Writes are counted and placed on the timeline; each reply is credited to the latest
        // placed write.
        for (const auto& entry : host->recorder().entries()) {
            const auto at = origin + entry.at;
            if (entry.direction == sim::TrafficDirection::FromDevice) {
                lastReply = at;
                // A reply recorded before any write has no slot and only moves lastReply.
                if (run.timeline > 0) run.replyAtMs[run.timeline - 1] = ms(at - w.wantedArrival);
                continue;
            }
            if (!firstWrite) firstWrite = at;
            ++run.exchanges;
            if (isDiscovery(entry.bytes)) ++run.discovery;
            // exchanges counts every write; only the first 8 of at least 4 bytes keep their first
            // 4 bytes for printing.
            if (run.timeline < CacheRun::kTimelineLength && entry.bytes.size() >= 4) {
                run.writeAtMs[run.timeline] = ms(at - w.wantedArrival);
                std::copy_n(entry.bytes.begin(), 4, run.request[run.timeline]);
                ++run.timeline;
            }
        }
        run.phasesMs[0] = ms(w.wantedArrival - begun);
        if (firstWrite && lastReply) {
            run.phasesMs[1] = ms(*firstWrite - w.wantedArrival);
            run.phasesMs[2] = ms(*lastReply - *firstWrite);
            run.phasesMs[3] = ms(ready - *lastReply);
        }
        run.ok = run.features == FortyFeatureModel::kFeatures;
    }  // the device writes its cache file as it goes
    return run;
}

// Sorted by time to ready; index (n - 1) / 2 picks the middle of an odd count (5 runs give index
// 2) and the lower middle of an even one (4 give index 1).
CacheRun medianRun(std::vector<CacheRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const CacheRun& a, const CacheRun& b) { return a.startToReadyMs < b.startToReadyMs; });
    return runs[(runs.size() - 1) / 2];
}

CacheResult cacheRun(int repeats) {
    CacheResult result;
    result.ok = true;
    for (int flag = 0; flag < 2; ++flag) {
        std::vector<CacheRun> uncached, cached;
        for (int i = 0; i < repeats; ++i) {
            // A writable array, since mkdtemp replaces the X's in place.
            char pattern[] = "/tmp/bench_scale.XXXXXX";
            if (mkdtemp(pattern) == nullptr) {
                std::snprintf(result.failure, sizeof result.failure, "no temporary folder");
                result.ok = false;
                return result;
            }
            const std::string dir = std::string(pattern) + "/";
            uncached.push_back(startForty(dir, flag == 1));
            std::error_code error;
            bool written = false;
            // The error_code overload, so a missing folder ends the loop instead of throwing.
            for (const auto& entry : std::filesystem::directory_iterator(pattern, error)) {
                if (entry.path().extension() == ".xml") written = true;
            }
            cached.push_back(startForty(dir, flag == 1));
            std::filesystem::remove_all(pattern, error);
            // Any failed start or a missing cache file ends the whole run with its reason.
            if (!uncached.back().ok || !cached.back().ok || !written) {
                std::snprintf(result.failure, sizeof result.failure, "%s",
                              written ? "the device did not get ready" : "no cache file after the first start");
                result.ok = false;
                return result;
            }
            result.fileWritten = written;
        }
        result.uncached[flag] = medianRun(uncached);
        result.cached[flag] = medianRun(cached);
    }
    return result;
}

// ---- child processes ----

template <typename Result>
std::optional<Result> inChild(const std::function<Result()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        int status = 1;
        {
            // Its scope ends before _exit, so the guard's cleanup runs while the process still
            // exists.
            devio::Vs2003SingletonThreadCleanup::Guard cleanup;
            // The logger's thread and file live as long as the process: started
            // before any baseline so that they are not taken for the library's.
            devio::xLogInit();
            // A short pause so the logger's thread is running before work takes its baselines.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Result result = work();
            // Exit status 0 only when the whole struct went out in one write.
            status = write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result) ? 0 : 1;
        }
        close(fds[1]);
        std::fflush(stdout);
        // _exit ends the child without running exit-time cleanup of state copied from the parent.
        _exit(status);
    }
    close(fds[1]);
    Result result{};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&result);
    while (got < sizeof result) {
        const ssize_t n = read(fds[0], bytes + got, sizeof result - got);
        // 0 is end of pipe and a negative value an error; both stop the read loop.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child whether or not its result arrived.
    waitpid(child, &status, 0);
    if (got != sizeof result) return std::nullopt;
    return result;
}

const char* verdict(bool met) { return met ? "goal met" : "goal missed"; }

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    // d is zero when every x is equal, as with a single point, giving NaN; main only calls it with
    // at least two sizes. x of 1, 16, 64 and 256 gives d above zero.
    return d == 0 ? NAN : (n * sxy - sx * sy) / d;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only --plugs and --starts are known, and each needs a following value.
        int* target = arg == "--plugs" ? &options.plugs : arg == "--starts" ? &options.starts : nullptr;
        if (target == nullptr || i + 1 >= argc) return std::nullopt;
        char* end = nullptr;
        const long value = std::strtol(argv[++i], &end, 10);
        // The whole argument must be a number: "5x" leaves end on 'x', and an empty value parses
        // as 0 and fails the range check.
        if (end == nullptr || *end != '\0' || value < 1 || value > 100000) return std::nullopt;
        *target = static_cast<int>(value);
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    if (!parsed) {
        // Exit code 2 for bad arguments, apart from 1 for failed measurements.
        std::fprintf(stderr, "usage: %s [--plugs N] [--starts N]\n", argv[0]);
        return 2;
    }
    const Options options = *parsed;
    // Four sizes by receiver counts 0 to 3: 16 child processes.
    const int sizes[] = {1, 16, 64, 256};
    const int maxReceivers = 3;
    const auto began = Clock::now();

    std::printf("load: ");
    {
        // The system load is printed first, to judge how noisy the timings are.
        std::ifstream load("/proc/loadavg");
        std::string line;
        std::getline(load, line);
        std::printf("%s\n", line.c_str());
    }
    std::printf(
        "each size in a fresh process; the mouse is enumerated after every other node; start figures are the median "
        "of %d starts, hot-plug figures of %d plugs (p99 by nearest rank)\n\n",
        options.starts, options.plugs);
    std::printf("%5s %2s %5s %4s | %9s %9s %9s %8s | %7s %8s %9s %8s | %7s %7s %7s | %s\n", "nodes", "R", "total",
                "devs", "->mouse", "->all", "enum", "us/node", "threads", "thr/dev", "rss KiB", "KiB/dev", "plug50",
                "plug99", "max", "foreign opened (opens; while plugging the mouse; of one hot-plugged)");

    std::map<std::pair<int, int>, SizeResult> results;
    bool allRan = true;
    for (const int n : sizes) {
        for (int r = 0; r <= maxReceivers; ++r) {
            // SizeRun is constructed inside the child, so the simulated host and library never
            // exist in the parent.
            const auto got = inChild<SizeResult>([&] { return SizeRun(n, r).run(options); });
            if (!got || !got->ok) {
                allRan = false;
                std::printf("%5d %2d  failed: %s\n", n, r, got ? got->failure : "the child process ended early");
                continue;
            }
            const SizeResult& s = *got;
            results[{n, r}] = s;
            // Differences from the baselines taken before the first start, not totals.
            const long threads = s.threadsAfter - s.threadsBase;
            const long rss = s.rssAfter - s.rssBase;
            // Clamped to at least 1 so the per-device columns never divide by zero.
            const double devices = static_cast<double>(std::max(1L, s.devices));
            std::printf(
                "%5d %2d %5ld %4ld | %7.2fms %7.2fms %7.2fms %8.1f | %7ld %8.2f %9ld %8.1f | %5.2fms %5.2fms %5.2fms | "
                "%ld of %d (%ld; %ld; %ld)\n",
                n, r, s.nodes, s.devices, s.startToMouseMs, s.startToAllMs, s.enumerationMs,
                1000.0 * s.enumerationMs / static_cast<double>(s.nodes), threads, static_cast<double>(threads) / devices,
                rss, static_cast<double>(rss) / devices, s.plugMedianMs, s.plugP99Ms, s.plugMaxMs, s.foreignOpened, n,
                s.foreignOpens, s.foreignOpensWhilePlugging, s.hotPluggedForeignOpens);
            if (s.foreignWrites != 0) std::printf("      reports written to foreign nodes: %ld\n", s.foreignWrites);
            std::fflush(stdout);
        }
    }

    std::printf("\n");
    // Start -> mouse: its growth with the foreign nodes, per receiver count.
    double slopeAtNoReceivers = NAN;
    std::optional<double> worstAdded;
    // Start-to-mouse against foreign node count for each receiver count; the slope is in ms per
    // node, and times 1000 gives us per node: 3 ms at 1 node and 5.55 ms at 256 fit 10 us.
    for (int r = 0; r <= maxReceivers; ++r) {
        std::vector<double> x, y;
        for (const int n : sizes) {
            const auto found = results.find({n, r});
            if (found == results.end()) continue;
            x.push_back(n);
            y.push_back(found->second.startToMouseMs);
        }
        if (x.size() < 2) continue;
        const double s = 1000.0 * slope(x, y);
        if (r == 0) slopeAtNoReceivers = s;
        const auto first = results.find({sizes[0], r});
        // Growth from 1 to 256 foreign nodes; worstAdded keeps the largest over receiver counts,
        // and stays empty when no pair ran.
        const auto last = results.find({sizes[3], r});
        if (first != results.end() && last != results.end()) {
            const double added = last->second.startToMouseMs - first->second.startToMouseMs;
            worstAdded = std::max(worstAdded.value_or(added), added);
            std::printf("R=%d: start -> mouse %.1f us per foreign node (least squares); 256 nodes add %.2f ms over 1\n",
                        r, s, added);
        }
    }
    long foreignOpened = 0;
    // The largest count of foreign nodes opened at any size; the goal wants zero.
    for (const auto& [key, s] : results) foreignOpened = std::max(foreignOpened, s.foreignOpened);
    std::printf("foreign nodes opened: %ld\n", foreignOpened);

    // Memory per device: what each further device costs (receivers with
    // their paired devices added), at each number of foreign nodes.
    double memoryPerDevice = NAN;
    bool memoryFlat = true;
    bool memoryKnown = false;
    // For each foreign count, each step adds one receiver with six paired devices: the growth of
    // RSS over its baseline, less the step before's, per added device. 1000 KiB at R 0 and 1700
    // KiB at R 1, 7 devices apart, gives 100 KiB per device.
    for (const int n : sizes) {
        std::vector<double> perStep;
        for (int r = 1; r <= maxReceivers; ++r) {
            const auto a = results.find({n, r - 1});
            const auto b = results.find({n, r});
            if (a == results.end() || b == results.end()) continue;
            const double devices = static_cast<double>(b->second.devices - a->second.devices);
            if (devices <= 0) continue;
            perStep.push_back(static_cast<double>(b->second.rssAfter - b->second.rssBase -
                                                  (a->second.rssAfter - a->second.rssBase)) /
                              devices);
        }
        const auto none = results.find({n, 0});
        const auto most = results.find({n, maxReceivers});
        // A size needs both the no-receiver and the three-receiver run, and at least one step, to
        // be judged.
        if (none == results.end() || most == results.end() || perStep.empty()) continue;
        const double devices = static_cast<double>(most->second.devices - none->second.devices);
        const double perDevice =
            static_cast<double>(most->second.rssAfter - most->second.rssBase - (none->second.rssAfter - none->second.rssBase)) /
            devices;
        const double threadsPerDevice = static_cast<double>(most->second.threadsAfter - most->second.threadsBase -
                                                            (none->second.threadsAfter - none->second.threadsBase)) /
                                        devices;
        std::printf("%3d foreign nodes: each further device %.1f KiB, %.2f threads (steps:", n, perDevice,
                    threadsPerDevice);
        for (const double step : perStep) std::printf(" %.1f", step);
        std::printf(" KiB/device)\n");
        // Linear or better: the last step costs no more per device than the
        // first, beyond the noise of RSS pages (64 KiB per device).
        if (perStep.back() > std::max(perStep.front(), 0.0) * 1.5 + 64.0) memoryFlat = false;
        memoryKnown = true;
        // The figure reported in the last line is the one at 256 foreign nodes.
        if (n == sizes[3]) memoryPerDevice = perDevice;
    }

    // Hot-plug at every size.
    double worstP99 = -1;
    double p99At256 = -1;
    for (const auto& [key, s] : results) {
        worstP99 = std::max(worstP99, s.plugP99Ms);
        if (key.first == sizes[3]) p99At256 = std::max(p99At256, s.plugP99Ms);
    }

    std::printf("\nupdater case, start -> mouse announced with 64 foreign nodes:");
    for (int r = 0; r <= maxReceivers; ++r) {
        const auto found = results.find({64, r});
        if (found != results.end()) std::printf(" R=%d %.2f ms;", r, found->second.startToMouseMs);
    }
    std::printf("\n\n");

    // The cache measurement also runs in its own process, repeated as many times as the starts.
    const auto cache = inChild<CacheResult>([&] { return cacheRun(options.starts); });
    bool cacheMet = false;
    if (!cache || !cache->ok) {
        std::printf("40-feature device: failed: %s\n", cache ? cache->failure : "the child process ended early");
    } else {
        const auto line = [](const char* name, const CacheRun& run) {
            std::printf("  %-8s start: %2zu features, %3ld exchanges (%ld discovery), ready %.2f ms after start, "
                        "%.2f ms after its arrival\n",
                        name, run.features, run.exchanges, run.discovery, run.startToReadyMs, run.arrivalToReadyMs);
            std::printf("    start -> arrival %.2f ms, arrival -> first write %.2f ms, first write -> last reply "
                        "%.2f ms, last reply -> ready %.2f ms\n",
                        run.phasesMs[0], run.phasesMs[1], run.phasesMs[2], run.phasesMs[3]);
        };
        double speedUp[2] = {};
        for (int flag = 0; flag < 2; ++flag) {
            const CacheRun& cached = cache->cached[flag];
            std::printf("40-feature device, 1 ms per report, firmware entity byte 8 %s (median of %d):\n",
                        flag == 0 ? "clear, as the simulated mouse's" : "bit 0 set", options.starts);
            line("uncached", cache->uncached[flag]);
            line("cached", cached);
            std::printf("    cached start's writes (ms after arrival: write -> reply, request):");
            for (int i = 0; i < cached.timeline; ++i) {
                const auto& r = cached.request[i];
                std::printf(" %.2f->%.2f %02x%02x%02x%02x;", cached.writeAtMs[i], cached.replyAtMs[i], r[0], r[1],
                            r[2], r[3]);
            }
            // Uncached over cached time to ready: 40 ms against 4 ms gives 10.0x.
            speedUp[flag] = cache->uncached[flag].startToReadyMs / cached.startToReadyMs;
            std::printf("\n  cached start %.1fx faster (%.1fx counted from the arrival)\n", speedUp[flag],
                        cache->uncached[flag].arrivalToReadyMs / cached.arrivalToReadyMs);
        }
        // Judged on the flag-clear runs only: the cached start must send no discovery request and
        // be at least 10 times faster.
        cacheMet = cache->cached[0].discovery == 0 && speedUp[0] >= 10.0;
    }

    std::printf("\ngoals:\n");
    std::printf("  256 foreign nodes add <= 50 ms to start -> mouse announced: worst %.2f ms: %s\n",
                worstAdded.value_or(NAN), worstAdded ? verdict(*worstAdded <= 50.0) : "not measured");
    std::printf("  hot-plug arrival p99 <= 20 ms at every size: worst %.2f ms: %s\n", worstP99,
                verdict(worstP99 >= 0 && worstP99 <= 20.0));
    std::printf("  memory per device flat (linear or better): %s\n",
                memoryKnown ? verdict(memoryFlat) : "not measured");
    std::printf("  cached start >= 10x faster with 0 discovery exchanges: %s\n", verdict(cacheMet));
    std::printf("  foreign nodes never opened: %s\n", verdict(foreignOpened == 0));
    std::printf("wall time %.1f s%s\n", std::chrono::duration<double>(Clock::now() - began).count(),
                allRan ? "" : " (some sizes failed)");
    // One summary line: the slope without receivers, the worst p99 at 256 nodes and the memory per
    // device at 256; each shows NaN or -1 when not measured.
    std::printf("scale: start-to-mouse slope %.1f us per foreign node; arrival p99 at 256 nodes %.2f ms; memory per "
                "device %.1f KiB\n",
                slopeAtNoReceivers, p99At256, memoryPerDevice);
    // 1 when any size failed, even if every goal line reads met.
    return allRan ? 0 : 1;
}
