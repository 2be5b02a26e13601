// A long run of the library over the simulated host: the mouse and a receiver
// with three paired devices unplugged and plugged again, each paired device's
// link dropping and coming back, and command exchanges with the mouse between.
// Prints memory, descriptors and threads, the events the host caused against
// those the subscriber received, and the exchanges. Run by hand:
//   bench_soak [--cycles N] [--exchanges N]
//
// Events counted, arrivals and removals: each plug of the mouse must give one
// arrival, each plug of the receiver one for itself and one per paired device;
// each unplug the same number of removals. "Raised" is that count, taken from
// what the soak did to the host; "delivered" is what the run-loop subscriber
// received. A cycle waits until its own events are in before the next step, so
// any difference is an event lost (or one too many). Link drops and returns are
// counted the same way against the paired devices' disconnects and connects.

#include <algorithm>
#include <chrono>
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
#include "devio/protocol/IDevice.h"
#include "sim/ReceiverModel.h"
#include "sim/Scenario.h"
#include "sim/SimHost.h"

namespace {

using Clock = std::chrono::steady_clock;
using devio::IDevice;
using devio::IDeviceManager;

// How long one step may take before its events count as lost.
constexpr auto kStepLimit = std::chrono::seconds(10);
// Threads the library joins are gone at once; a detached one may take a moment.
constexpr auto kSettleLimit = std::chrono::seconds(2);

// ---- the process, from /proc ----

long rssKib() { return bench::ProcessStatus::rssKib(); }
long threadCount() { return bench::ProcessStatus::threads(); }

// Open descriptors by number with what they refer to; the listing's own
// descriptor is left out.
std::map<int, std::string> openDescriptors() {
    namespace fs = std::filesystem;
    std::map<int, std::string> open;
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (linkError) continue;  // closed while we looked: the listing's own
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.compare(target.size() - 3, 3, "/fd") == 0) {
            continue;
        }
        open.emplace(std::atoi(it->path().filename().c_str()), target);
    }
    return open;
}

struct Figures {
    long rss = 0;
    long fds = 0;
    long threads = 0;
};

Figures figures() { return {rssKib(), static_cast<long>(openDescriptors().size()), threadCount()}; }

void printFigures(const char* when, const Figures& f) {
    std::printf("%-44s rss %ld KiB, fds %ld, threads %ld\n", when, f.rss, f.fds, f.threads);
}

// Figures once the counts are back to `want` (or the settle limit passed).
Figures settledFigures(const Figures& want) {
    const auto until = Clock::now() + kSettleLimit;
    Figures now = figures();
    while ((now.fds != want.fds || now.threads != want.threads) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = figures();
    }
    return now;
}

// ---- the host's side of the run loop ----

using Pump = bench::RunLoopPump;

// ---- what the library's user sees ----

// Arrivals and removals, and the connection events of devices behind the
// receiver, all by run-loop delivery: on the soak's thread.
class Watcher : public devio::Subscriber<IDeviceManager::ArrivalRemoval>, public devio::Subscriber<IDevice::Connect> {
public:
    explicit Watcher(std::thread::id pumping) : pumping_(pumping) {}
    ~Watcher() override { leave(); }

    // Also lets go of the devices it holds, so that nothing here keeps them alive.
    void leave() {
        devio::Subscriber<IDevice::Connect>::unsubscribe_all();
        devio::Subscriber<IDeviceManager::ArrivalRemoval>::unsubscribe_all();
        present.clear();
        links.clear();
        mouse.reset();
    }

    void onDeviceArrival(std::shared_ptr<IDevice> device) override {
        checkThread();
        ++arrivals;
        if (!present.insert(device).second) ++duplicates;
        if (device->bus_type() == devio::kBusTypeReceiver) {
            links[device.get()] = {};
            if (!devio::Subscriber<IDevice::Connect>::subscribe(device, devio::kDeliveryRunLoop, "soak")) {
                ++subscribeFailures;
            }
        } else if (device->pid() == devio::kTargetApplicationPid) {
            mouse = device;
        }
    }

    void onDeviceRemoval(std::shared_ptr<IDevice> device) override {
        checkThread();
        ++removals;
        if (present.erase(device) == 0) ++unknownRemovals;
        if (links.erase(device.get()) != 0) devio::Subscriber<IDevice::Connect>::unsubscribe(device);
        if (mouse == device) mouse.reset();
    }

    void onConnect(std::shared_ptr<IDevice> device, bool /*configuredByUs*/) override { countLink(device, true); }
    void onDisconnect(std::shared_ptr<IDevice> device) override { countLink(device, false); }

    void countLink(const std::shared_ptr<IDevice>& device, bool connected) {
        checkThread();
        auto found = links.find(device.get());
        if (found == links.end()) return;
        if (!counting) {
            ++(connected ? otherConnects : otherDisconnects);
            return;
        }
        ++(connected ? connects : disconnects);
        ++(connected ? found->second.connects : found->second.disconnects);
    }

    std::vector<std::shared_ptr<IDevice>> paired() const {
        std::vector<std::shared_ptr<IDevice>> list;
        for (const auto& device : present) {
            if (links.count(device.get()) != 0) list.push_back(device);
        }
        return list;
    }

    struct LinkCounts {
        long connects = 0;
        long disconnects = 0;
    };

    long arrivals = 0;
    long removals = 0;
    long duplicates = 0;
    long unknownRemovals = 0;
    long offThread = 0;
    long subscribeFailures = 0;
    // Only while the soak drops and returns links; other connection events
    // (a device announcing itself as it arrives) are counted apart.
    bool counting = false;
    long connects = 0;
    long disconnects = 0;
    long otherConnects = 0;
    long otherDisconnects = 0;
    std::set<std::shared_ptr<IDevice>> present;
    std::map<const IDevice*, LinkCounts> links;
    std::shared_ptr<IDevice> mouse;

private:
    void checkThread() {
        if (std::this_thread::get_id() != pumping_) ++offThread;
    }

    const std::thread::id pumping_;
};

// ---- the soak ----

struct Options {
    long cycles = 10000;
    long exchanges = 1000000;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long* target = arg == "--cycles" ? &options.cycles : arg == "--exchanges" ? &options.exchanges : nullptr;
        if (target == nullptr || i + 1 >= argc) return std::nullopt;
        char* end = nullptr;
        *target = std::strtol(argv[++i], &end, 10);
        if (end == nullptr || *end != '\0' || *target < 0) return std::nullopt;
    }
    if (options.cycles < 1) return std::nullopt;
    return options;
}

class Soak {
public:
    explicit Soak(const Options& options) : options_(options) {
        scenario_->devices.clear();
        scenario_->paired = {sim::DeviceKind::Mouse, sim::DeviceKind::Keyboard, sim::DeviceKind::Tavro10Device};
    }

    // Host before library: the simulated host's own worker is not the library's.
    void makeHost() { host_ = std::make_shared<sim::SimHost>(*scenario_); }

    bool startLibrary() {
        manager_ = std::make_shared<devio::DeviceManager>(devio::HidHostSetup::factories(host_));
        previousQueue_ = devio::RunLoopQueueRegistry::install(manager_.get());
        manager_->config_set(devio::kConfigUsbActive, true);
        manager_->config_set(devio::kConfigVarnelActive, true);
        const std::shared_ptr<IDeviceManager> asManager = manager_;
        watcher_ = std::make_unique<Watcher>(std::this_thread::get_id());
        if (!pump_.subscribe(asManager, devio::kDeliveryImmediate, "soak pump")) return false;
        return watcher_->devio::Subscriber<IDeviceManager::ArrivalRemoval>::subscribe(asManager,
                                                                                      devio::kDeliveryRunLoop, "soak");
    }

    // One unplug-and-plug cycle; false when a step did not finish in time.
    bool cycle(long index) {
        const long arrivalsBefore = watcher_->arrivals;
        mouseSerial_ = host_->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, scenario_));
        receiver_ = sim::ReceiverModel::fromScenario(scenario_);
        receiverSerial_ = host_->plug(receiver_);
        raisedArrivals_ += 2 + static_cast<long>(scenario_->paired.size());
        if (!pump_.until(*manager_, [&] { return watcher_->arrivals >= raisedArrivals_; })) {
            return fail(index, "arrivals", watcher_->arrivals - arrivalsBefore);
        }

        if (!dropAndReturnLinks(index)) return false;
        exchange(exchangesFor(index));

        const long removalsBefore = watcher_->removals;
        host_->unplug(mouseSerial_);
        host_->unplug(receiverSerial_);
        receiver_.reset();
        raisedRemovals_ += 2 + static_cast<long>(scenario_->paired.size());
        if (!pump_.until(*manager_,
                         [&] { return watcher_->removals >= raisedRemovals_ && watcher_->present.empty(); })) {
            return fail(index, "removals", watcher_->removals - removalsBefore);
        }
        // The simulated host keeps every report it saw; that is its memory, not the library's.
        host_->recorder().clear();
        return true;
    }

    // Everything queued has run; the devices' objects are the library's to free.
    void quiesce() { pump_.settle(*manager_, std::chrono::milliseconds(200)); }

    // Ends the subscriptions and lets go of the device manager; true when nothing kept it alive.
    bool releaseLibrary() {
        quiesce();
        watcher_->leave();
        pump_.unsubscribe_all();
        manager_->remove_runloop_events(nullptr, nullptr);
        devio::RunLoopQueueRegistry::install(previousQueue_);
        std::weak_ptr<devio::DeviceManager> gone = manager_;
        manager_.reset();
        return gone.expired();
    }

    void releaseHost() { host_.reset(); }

    long libraryDevices() { return static_cast<long>(manager_->devices().size()); }

    const Watcher& watcher() const { return *watcher_; }
    long raisedArrivals() const { return raisedArrivals_; }
    long raisedRemovals() const { return raisedRemovals_; }
    long linkDrops() const { return linkDrops_; }
    long linkReturns() const { return linkReturns_; }
    long exchangesMade() const { return exchangesMade_; }
    long exchangesFailed() const { return exchangesFailed_; }
    const std::string& firstFailure() const { return firstFailure_; }

private:
    long exchangesFor(long index) const {
        const long total = options_.exchanges;
        const long cycles = options_.cycles;
        return total * (index + 1) / cycles - total * index / cycles;
    }

    bool dropAndReturnLinks(long index) {
        const auto paired = watcher_->paired();
        if (paired.size() != scenario_->paired.size())
            return fail(index, "paired devices", static_cast<long>(paired.size()));
        for (const auto& device : paired) {
            const auto slot = static_cast<std::size_t>(device->device_number() - 1);
            // A device still settling its arrival would announce a connect of its own.
            if (!pump_.until(*manager_, [&] { return device->connected(); })) return fail(index, "link up", 0);
            auto& counts = watcher_->links[device.get()];
            const long disconnects = counts.disconnects;
            const long connects = counts.connects;
            watcher_->counting = true;
            ++linkDrops_;
            host_->inject(receiverSerial_, receiver_->setLink(slot, false));
            if (!pump_.until(*manager_, [&] { return counts.disconnects > disconnects; })) {
                watcher_->counting = false;
                return fail(index, "disconnect", counts.disconnects - disconnects);
            }
            ++linkReturns_;
            host_->inject(receiverSerial_, receiver_->setLink(slot, true));
            const bool back = pump_.until(*manager_, [&] { return counts.connects > connects; });
            watcher_->counting = false;
            if (!back) return fail(index, "connect", counts.connects - connects);
        }
        return true;
    }

    // Root GetFeature(0x0003) with the device's swid, nothing cached.
    void exchange(long count) {
        const std::shared_ptr<IDevice> mouse = watcher_->mouse;
        std::vector<devio::Byte> reply;
        for (long i = 0; i < count; ++i) {
            ++exchangesMade_;
            if (!mouse) {
                noteFailure("no mouse");
                continue;
            }
            const auto swid = static_cast<devio::Byte>(mouse->swid());
            const std::vector<devio::Byte> request{0x10, 0xFF, 0x00, swid, 0x00, 0x03, 0x00};
            reply.clear();
            if (!mouse->sendSynchronousCommand(request, reply, 0, {})) {
                const auto error = devio::thread_error();
                noteFailure("error " + std::to_string(static_cast<int>(error.err)) +
                            (error.str ? std::string(" ") + error.str : ""));
                continue;
            }
            if (reply.size() < 5 || reply[2] != 0x00 || (reply[3] & 0x0F) != (swid & 0x0F) || reply[4] == 0) {
                noteFailure("unexpected reply");
            }
        }
    }

    void noteFailure(const std::string& what) {
        if (exchangesFailed_++ == 0) firstFailure_ = "exchange " + std::to_string(exchangesMade_) + ": " + what;
    }

    bool fail(long index, const char* step, long got) {
        std::printf("cycle %ld: %s did not finish within %lld s (%ld seen)\n", index, step,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStepLimit).count()), got);
        return false;
    }

    const Options options_;
    std::shared_ptr<sim::Scenario> scenario_ = std::make_shared<sim::Scenario>();
    std::shared_ptr<sim::SimHost> host_;
    std::shared_ptr<devio::DeviceManager> manager_;
    devio::IRunLoopQueue* previousQueue_ = nullptr;
    Pump pump_;
    std::unique_ptr<Watcher> watcher_;
    std::shared_ptr<sim::ReceiverModel> receiver_;
    std::uint32_t mouseSerial_ = 0;
    std::uint32_t receiverSerial_ = 0;
    long raisedArrivals_ = 0;
    long raisedRemovals_ = 0;
    long linkDrops_ = 0;
    long linkReturns_ = 0;
    long exchangesMade_ = 0;
    long exchangesFailed_ = 0;
    std::string firstFailure_;
};

void printDescriptorChange(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
    for (const auto& [fd, target] : after) {
        const auto found = before.find(fd);
        if (found == before.end() || found->second != target) std::printf("  fd %d open: %s\n", fd, target.c_str());
    }
    for (const auto& [fd, target] : before) {
        if (after.count(fd) == 0) std::printf("  fd %d closed: %s\n", fd, target.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--cycles N (at least 1)] [--exchanges N]\n", argv[0]);
        return 2;
    }
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    const auto started = Clock::now();

    printFigures("at entry:", figures());
    // The logger's file and writer thread live as long as the process: started
    // before the baseline so that they are not taken for the library's. Its
    // first lines reach the journal a few milliseconds later, and the journal's
    // socket stays open from then on.
    devio::xLogInit();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    Soak soak(*options);
    soak.makeHost();
    const auto startDescriptors = openDescriptors();
    const Figures start = figures();
    printFigures("start (logger and host, no library):", start);

    if (!soak.startLibrary()) {
        std::printf("the library did not take the subscriptions\n");
        return 1;
    }
    // 5% of the cycles, and in a short run enough for the logger's ring (a few
    // MiB, touched page by page as it first fills) to have wrapped.
    const long warmUp = std::max({1L, options->cycles / 20, std::min(options->cycles / 2, 50L)});
    bool completed = true;
    long cycles = 0;
    Figures afterWarmUp;
    std::chrono::duration<double> warmUpTime{};
    for (long i = 0; i < options->cycles; ++i) {
        if (!soak.cycle(i)) {
            completed = false;
            break;
        }
        ++cycles;
        if (cycles == warmUp) {
            soak.quiesce();
            afterWarmUp = figures();
            warmUpTime = Clock::now() - started;
            printFigures("after warm-up:", afterWarmUp);
            std::printf("  %ld warm-up cycles in %.1f s\n", warmUp, warmUpTime.count());
        } else if (cycles % (options->cycles / 10 > 0 ? options->cycles / 10 : 1) == 0) {
            std::printf("  %ld cycles, %.1f s, rss %ld KiB\n", cycles,
                        std::chrono::duration<double>(Clock::now() - started).count(), rssKib());
        }
        std::fflush(stdout);
    }
    if (cycles < warmUp) afterWarmUp = figures();

    soak.quiesce();
    const Figures endOfSoak = figures();
    printFigures("end of soak (devices unplugged):", endOfSoak);
    const long left = soak.libraryDevices();
    std::printf("  devices the library still lists: %ld\n", left);

    const Watcher& w = soak.watcher();
    const long delivered = w.arrivals + w.removals;
    const long raised = soak.raisedArrivals() + soak.raisedRemovals();
    const long linksRaised = soak.linkDrops() + soak.linkReturns();
    const long linksDelivered = w.disconnects + w.connects;
    const long offThread = w.offThread;
    const long anomalies = w.duplicates + w.unknownRemovals + w.subscribeFailures;
    const long otherConnects = w.otherConnects;
    const long otherDisconnects = w.otherDisconnects;

    const bool released = soak.releaseLibrary();
    const Figures afterRelease = settledFigures(start);
    printFigures("library released:", afterRelease);
    std::printf("  device manager destroyed: %s\n", released ? "yes" : "no (still referenced)");
    if (afterRelease.fds != start.fds) printDescriptorChange(startDescriptors, openDescriptors());
    soak.releaseHost();
    printFigures("host released:", figures());

    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const long growth = endOfSoak.rss - afterWarmUp.rss;
    std::printf("cycles %ld of %ld (warm-up %ld)%s\n", cycles, options->cycles, warmUp,
                completed ? "" : ", stopped early");
    std::printf("arrivals raised %ld delivered %ld; removals raised %ld delivered %ld\n", soak.raisedArrivals(),
                w.arrivals, soak.raisedRemovals(), w.removals);
    std::printf(
        "link drops %ld disconnects delivered %ld; link returns %ld connects delivered %ld"
        " (outside the drops: %ld connects, %ld disconnects)\n",
        soak.linkDrops(), w.disconnects, soak.linkReturns(), w.connects, otherConnects, otherDisconnects);
    std::printf(
        "deliveries off the pumping thread %ld; duplicate arrivals, unknown removals, refused subscriptions %ld\n",
        offThread, anomalies);
    if (!soak.firstFailure().empty()) std::printf("first failed exchange: %s\n", soak.firstFailure().c_str());
    std::printf("wall time %.1f s (after warm-up %.1f s)\n", wall, wall - warmUpTime.count());

    const bool met = completed && growth < 1024 && afterRelease.fds == start.fds &&
                     afterRelease.threads == start.threads && raised == delivered && linksRaised == linksDelivered &&
                     offThread == 0 && anomalies == 0 && left == 0 && released && soak.exchangesFailed() == 0;
    std::printf(
        "soak: rss growth %ld KiB; fds %ld->%ld; threads %ld->%ld; events raised %ld delivered %ld; "
        "exchanges %ld failed %ld\n",
        growth, start.fds, afterRelease.fds, start.threads, afterRelease.threads, raised, delivered,
        soak.exchangesMade(), soak.exchangesFailed());
    return met ? 0 : 1;
}
