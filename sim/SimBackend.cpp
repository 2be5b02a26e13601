/*
 * Simulates a HID host in memory. Device models are plugged in as devices with named HID nodes,
 * host calls open handles on those nodes, and each output report written to a handle goes to the
 * model, whose answers are scheduled as timed input reports. One mutex guards all state, and the
 * methods named Locked run with it held. A worker thread runs the timed actions (deliveries,
 * plugs, unplugs) in due order, and delivered reports land in per-handle queues that read drains.
 * With a scenario latency above zero, a reader near a report's due time spins and may run the due
 * actions itself, so a late wake-up does not add delay.
 */
#include "sim/SimBackend.h"

#include <algorithm>
#include <cstdio>

#include "devio/platform/HidText.h"
#include "sim/TimerSlack.h"

namespace sim {

namespace {

// Four lowercase hex digits with leading zeros; for example, 0x00ab gives "00ab". Callers take the
// last two digits with substr(2) for interface and collection numbers.
std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

// Output length of the first collection that lists the report ID; 0 when none does, which write
// treats as an unknown report.
std::uint16_t declaredLength(const std::vector<SimCollection>& collections, std::uint8_t reportId) {
    for (const auto& c : collections) {
        if (std::find(c.reportIds.begin(), c.reportIds.end(), reportId) != c.reportIds.end()) {
            return c.caps.outputReportLength;
        }
    }
    return 0;
}

// True when any collection lists the report ID; deliverLocked uses it to pick the node an input
// report belongs to.
bool carries(const std::vector<SimCollection>& collections, std::uint8_t reportId) {
    return std::any_of(collections.begin(), collections.end(), [&](const SimCollection& c) {
        return std::find(c.reportIds.begin(), c.reportIds.end(), reportId) != c.reportIds.end();
    });
}

}  // namespace

// The worker starts at the end of construction and uses this object until shutdown joins it.
SimBackend::SimBackend(std::shared_ptr<const Scenario> scenario, std::shared_ptr<TrafficRecorder> recorder)
    : scenario_(std::move(scenario)), recorder_(std::move(recorder)) {
    worker_ = std::thread([this] { workerLoop(); });
}

SimBackend::~SimBackend() { shutdown(); }

// Runs at most once. It marks every handle gone and every monitor stopped, then wakes all waiters
// so blocked reads, writes and monitor waits end. The worker is joined after the lock is released,
// because it needs the mutex to see shutdown_.
void SimBackend::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return;
        shutdown_ = true;
        for (auto& [id, h] : handles_) {
            h->gone = true;
            h->cv.notify_all();
        }
        for (auto& [id, m] : monitors_) {
            m->stopped = true;
            m->cv.notify_all();
        }
        workerCv_.notify_all();
        changeCv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

// A thread_local flag makes this run once per calling thread, so the worker and each reading
// thread are each sharpened on first use.
void SimBackend::sharpenTimers() {
    // A late timed wait would add to the simulated latency.
    thread_local bool sharpened = false;
    if (sharpened) return;
    TimerSlack::sharpenThisThread();
    sharpened = true;
}

void SimBackend::workerLoop() {
    sharpenTimers();
    // Read once, because the scenario is shared as const for the backend's life.
    const bool sharp = sharpLatency();
    std::unique_lock lock(mutex_);
    while (!shutdown_) {
        // With nothing scheduled, the worker sleeps until scheduleLocked or shutdown notifies it.
        if (timed_.empty()) {
            workerCv_.wait(lock);
            continue;
        }
        const auto due = timed_.top().due;
        const auto now = Clock::now();
        if (now < due) {
            if (sharp && readerWaitsFor(timed_.top())) {
                // That reader delivers the report itself when it is due; stay out of its way.
                workerCv_.wait_until(lock, due + kReaderGrace);
                continue;
            }
            // Example with sharp latency: for a report due in 20 ms, the worker sleeps until
            // kFinalApproach before it. It then yields in a loop, releasing the mutex on each
            // pass, until the due time passes. Without sharp latency it simply sleeps until due.
            if (!sharp || due - now > kFinalApproach) {
                // A sleeping thread wakes late: aim short and cover the rest below.
                workerCv_.wait_until(lock, sharp ? due - kFinalApproach : due);
            } else {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            continue;
        }
        // Every pass rechecks shutdown_ and the queue top, because waits can end early and other
        // threads may have scheduled earlier actions.
        runDueLocked(lock);
    }
}

// Runs every action already due, earliest first, with the mutex held. The action is copied before
// pop because the top reference dies with it. Actions may schedule further ones, and any already
// due run in the same loop. Readers that deliveries have queued to are notified only after the
// loop.
void SimBackend::runDueLocked(std::unique_lock<std::mutex>& lock) {
    while (!timed_.empty() && timed_.top().due <= Clock::now()) {
        auto run = timed_.top().run;
        timed_.pop();
        run();
    }
    wakeReadersUnlocked(lock);
}

// The mutex is released while notifying, so callers must not rely on state they read before this
// call.
void SimBackend::wakeReadersUnlocked(std::unique_lock<std::mutex>& lock) {
    if (readersToWake_.empty()) return;
    std::vector<std::shared_ptr<Handle>> woken;
    // Swapped out under the lock, so deliveries made while the lock is released go into a fresh
    // list.
    woken.swap(readersToWake_);
    // Woken outside the lock, so that a reader does not wake only to wait for it.
    lock.unlock();
    for (const auto& h : woken) h->cv.notify_all();
    woken.clear();
    lock.lock();
}

// reportFor is 0 for actions that are not report deliveries, such as plugs and unplugs. For a
// report, the worker defers only while a reader of that device is inside read.
bool SimBackend::readerWaitsFor(const Timed& action) const {
    if (action.reportFor == 0) return false;
    const auto it = devices_.find(action.reportFor);
    return it != devices_.end() && it->second.readersWaiting > 0;
}

// Each entry gets an increasing sequence number alongside its due time; the notify lets a sleeping
// worker re-aim at an earlier entry.
void SimBackend::scheduleLocked(Clock::time_point due, std::function<void()> run, std::uint32_t reportFor) {
    timed_.push({due, nextSeq_++, std::move(run), reportFor});
    workerCv_.notify_all();
}

// ---- devices ----

std::uint32_t SimBackend::plug(std::shared_ptr<IDeviceModel> model, Millis delay) {
    // A serial is taken even after shutdown, so the returned number is never reused, but no device
    // appears. A delay of zero or less plugs at once; a positive one schedules the plug, and the
    // capture keeps the model alive until then.
    std::lock_guard lock(mutex_);
    const std::uint32_t serial = nextSerial_++;
    if (shutdown_) return serial;
    if (delay.count() <= 0) {
        plugLocked(serial, model);
    } else {
        scheduleLocked(Clock::now() + delay, [this, serial, model] { plugLocked(serial, model); });
    }
    return serial;
}

// Names every node after vendor, product, interface and serial. Example: vendor 0x1234, product
// 0x5678, serial 3, interface 1, second collection under the pieces layout. This gives path
// sim#hid#vid_1234&pid_5678&mi_01&col02#3 and instance hid\vid_1234&pid_5678&mi_01&col02\3. Its
// parent is sim\vid_1234&pid_5678&mi_01\3, whose parent is sim\vid_1234&pid_5678\3.
void SimBackend::plugLocked(std::uint32_t serial, const std::shared_ptr<IDeviceModel>& model) {
    Device d;
    d.serial = serial;
    d.model = model;
    d.identity = model->identity();
    const std::string ids = "vid_" + hex4(d.identity.vendorId) + "&pid_" + hex4(d.identity.productId);
    const std::string tail = "\\" + std::to_string(serial);
    const std::string deviceInstance = "sim\\" + ids + tail;
    for (const auto& iface : model->interfaces()) {
        const std::string mi = "&mi_" + hex4(static_cast<std::uint16_t>(iface.number)).substr(2);
        const std::string ifaceInstance = "sim\\" + ids + mi + tail;
        d.parents[ifaceInstance] = deviceInstance;
        // An interface is split only under the pieces layout and only with more than one
        // collection; otherwise one node without a col suffix carries all its collections.
        const bool split = scenario_->layout == NodeLayout::Collections && iface.collections.size() > 1;
        const std::size_t nodeCount = split ? iface.collections.size() : 1;
        for (std::size_t k = 0; k < nodeCount; ++k) {
            std::string col;
            if (split) {
                col = "&col" + hex4(static_cast<std::uint16_t>(k + 1)).substr(2);
            }
            Node n;
            n.path = devio::hidtext::lowerCase("sim#hid#" + ids + mi + col + "#" + std::to_string(serial));
            n.instance = devio::hidtext::lowerCase("hid\\" + ids + mi + col + tail);
            // devInst numbers run across all devices and are never reused.
            n.devInst = nextDevInst_++;
            if (split) {
                n.collections = {iface.collections[k]};
            } else {
                n.collections = iface.collections;
            }
            d.parents[n.instance] = ifaceInstance;
            d.nodes.push_back(std::move(n));
        }
    }
    // Paths are copied before the device is moved into the map. Arrival events go out only once
    // the device is findable, and changeCv_ wakes waitUntil callers.
    std::vector<std::string> paths;
    for (const auto& n : d.nodes) paths.push_back(n.path);
    devices_[serial] = std::move(d);
    for (const auto& p : paths) pushEventLocked({devio::HidMonitorEventKind::Arrival, p, 0});
    changeCv_.notify_all();
}

// Returns false when the serial is unknown, including a device whose delayed plug has not run yet.
bool SimBackend::unplug(std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    if (devices_.count(serial) == 0) return false;
    unplugLocked(serial);
    return true;
}

// Handles of the device are marked gone but stay in handles_ until released, so their queued
// reports can still be read. Each started monitor first gets a HandleRemoval for every watch on
// those handles, then a Removal per node. Reports still scheduled for the device find it missing
// and are dropped.
void SimBackend::unplugLocked(std::uint32_t serial) {
    const auto it = devices_.find(serial);
    if (it == devices_.end()) return;
    for (auto& [id, h] : handles_) {
        if (h->serial != serial) continue;
        h->gone = true;
        h->cv.notify_all();
    }
    for (auto& [mid, m] : monitors_) {
        if (!m->started || m->stopped) continue;
        for (const auto& [notification, hid] : m->watches) {
            const auto h = handles_.find(hid);
            if (h != handles_.end() && h->second->serial == serial) {
                m->events.push_back({devio::HidMonitorEventKind::HandleRemoval, h->second->path, notification});
            }
        }
        m->cv.notify_all();
    }
    for (const auto& n : it->second.nodes) pushEventLocked({devio::HidMonitorEventKind::Removal, n.path, 0});
    devices_.erase(it);
    changeCv_.notify_all();
}

// Schedules a raw input report as if the device sent it. It is not added to reportsDue, so sharp
// readers do not wait for it. Returns false when the device is absent or the backend is shutting
// down.
bool SimBackend::inject(std::uint32_t serial, std::vector<std::uint8_t> report, Millis delay) {
    std::lock_guard lock(mutex_);
    if (devices_.count(serial) == 0 || shutdown_) return false;
    scheduleLocked(Clock::now() + delay, [this, serial, report] { deliverLocked(serial, report); });
    return true;
}

// The report goes to the first node whose collections list its first byte as report ID, and is
// recorded once. It is queued to every open, not-gone handle on that node's path; an empty report,
// or one no node carries, is dropped. Queued handles wait in readersToWake_ until runDueLocked
// notifies them.
void SimBackend::deliverLocked(std::uint32_t serial, const std::vector<std::uint8_t>& report) {
    const auto it = devices_.find(serial);
    if (it == devices_.end() || report.empty()) return;  // the device left meanwhile
    for (const auto& n : it->second.nodes) {
        if (!carries(n.collections, report[0])) continue;
        if (recorder_) recorder_->record(TrafficDirection::FromDevice, it->second.identity.productId, n.path, report);
        for (auto& [id, h] : handles_) {
            if (h->path != n.path || !h->open || h->gone) continue;
            h->queue.push_back(report);
            h->queued.store(true, std::memory_order_release);
            readersToWake_.push_back(h);
        }
        return;
    }
}

// Removes one reportsDue entry equal to this due time before delivering, so nextReportLocked moves
// on even if no handle takes the report.
void SimBackend::deliverDueLocked(std::uint32_t serial, Clock::time_point due,
                                  const std::vector<std::uint8_t>& report) {
    const auto it = devices_.find(serial);
    if (it == devices_.end()) return;
    auto& dues = it->second.reportsDue;
    if (const auto d = dues.find(due); d != dues.end()) dues.erase(d);
    deliverLocked(serial, report);
}

// Returns the first entry of reportsDue; read uses it to decide whether to wait sharply and until
// when.
std::optional<SimBackend::Clock::time_point> SimBackend::nextReportLocked(std::uint32_t serial) const {
    const auto it = devices_.find(serial);
    if (it == devices_.end() || it->second.reportsDue.empty()) return std::nullopt;
    return *it->second.reportsDue.begin();
}

// Sharp waiting applies only when the scenario sets a latency above zero.
bool SimBackend::sharpLatency() const { return scenario_->latency > Clock::duration::zero(); }

// Application and Bootloader silence depend on the device's current mode, so a device can fall
// silent after switching modes.
bool SimBackend::silenced(const Device& device) const {
    switch (scenario_->silence) {
    case Silence::None: return false;
    case Silence::All: return true;
    case Silence::Application: return device.identity.mode == DeviceMode::Application;
    case Silence::Bootloader: return device.identity.mode == DeviceMode::Bootloader;
    }
    return false;
}

// Each report is due at now + latency + its own delay. Replies are counted per device, including
// dropped and muted ones. Example with drop-every 3, delay-every 2 and delay-ms 50: reply 2
// arrives 50 ms late, reply 3 is dropped, and reply 6 is dropped rather than delayed. A silenced
// device schedules nothing but still counts.
void SimBackend::applyActionsLocked(Device& device, DeviceActions& actions, Clock::time_point now) {
    auto last = now;
    const bool mute = silenced(device);
    for (auto& r : actions.reports) {
        auto due = now + scenario_->latency + r.delay;
        if (r.isReply) {
            const unsigned n = ++device.replies;
            if (scenario_->dropEvery != 0 && n % scenario_->dropEvery == 0) continue;
            if (scenario_->delayEvery != 0 && n % scenario_->delayEvery == 0) due += scenario_->delayBy;
        }
        if (mute) continue;
        // last ends as the latest scheduled due time, or now when nothing was scheduled, so a
        // departure is not scheduled before any report it comes with.
        last = std::max(last, due);
        const std::uint32_t serial = device.serial;
        device.reportsDue.insert(due);
        scheduleLocked(
            due, [this, serial, due, bytes = std::move(r.bytes)] { deliverDueLocked(serial, due, bytes); }, serial);
    }
    if (!actions.reports.empty() && sharpLatency()) {
        // Readers of the device now have a report to wait for sharply.
        for (auto& [id, h] : handles_) {
            if (h->serial == device.serial) h->cv.notify_all();
        }
    }
    if (!actions.departure) return;
    const std::uint32_t serial = device.serial;
    // The successor gets a fresh serial now and is plugged successorDelay after the unplug time.
    scheduleLocked(last, [this, serial] { unplugLocked(serial); });
    if (actions.departure->successor) {
        const std::uint32_t next = nextSerial_++;
        scheduleLocked(last + actions.departure->successorDelay,
                       [this, next, model = actions.departure->successor] { plugLocked(next, model); });
    }
}

// A snapshot copied under the lock; a device without a model reports a default link.
std::vector<PresentDevice> SimBackend::presentLocked() const {
    std::vector<PresentDevice> out;
    for (const auto& [serial, d] : devices_) {
        PresentDevice p{serial, d.identity, {}, d.model ? d.model->link() : DeviceLink{}};
        for (const auto& n : d.nodes) p.paths.push_back(n.path);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<PresentDevice> SimBackend::present() {
    std::lock_guard lock(mutex_);
    return presentLocked();
}

// The predicate sees a fresh snapshot once at the start and again at each plug, unplug or shutdown
// notification. The result is its last value, so false means the timeout passed without it
// becoming true.
bool SimBackend::waitUntil(const std::function<bool(const std::vector<PresentDevice>&)>& done, Millis timeout) {
    std::unique_lock lock(mutex_);
    return changeCv_.wait_for(lock, timeout, [&] { return done(presentLocked()); });
}

// ---- host ----

devio::HidEnumeration SimBackend::enumerate() {
    // With enumerateError set, enumeration fails outright whatever is plugged; otherwise every
    // node of every device is listed with its devInst.
    std::lock_guard lock(mutex_);
    devio::HidEnumeration e;
    if (scenario_->enumerateError) {
        e.ok = false;
        e.error = *scenario_->enumerateError;
        e.failedCall = "enumerate";
        return e;
    }
    for (const auto& [serial, d] : devices_) {
        for (const auto& n : d.nodes) e.nodes.push_back({n.path, n.devInst});
    }
    return e;
}

// Matches the stored lowercase path exactly, so callers lowercase first. *node is written only on
// a match. Both pointers stay valid only while the mutex is held and devices_ is unchanged.
SimBackend::Device* SimBackend::deviceOfPath(const std::string& path, const Node** node) {
    for (auto& [serial, d] : devices_) {
        for (const auto& n : d.nodes) {
            if (n.path == path) {
                *node = &n;
                return &d;
            }
        }
    }
    return nullptr;
}

// Checks run in the order shutdown, scenario openError, unknown path. The handle copies the node's
// path, serial and collections. Ids come from nextId_, which monitors and notifications share, so
// no two of them get the same id.
devio::HostResult<std::uint64_t> SimBackend::openNode(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (shutdown_) return devio::HostResult<std::uint64_t>::failure(kSimErrNoDevice);
    if (scenario_->openError) return devio::HostResult<std::uint64_t>::failure(*scenario_->openError);
    const Node* node = nullptr;
    Device* d = deviceOfPath(devio::hidtext::lowerCase(path), &node);
    if (!d) return devio::HostResult<std::uint64_t>::failure(kSimErrNoEntry);
    auto h = std::make_shared<Handle>();
    h->path = node->path;
    h->serial = d->serial;
    h->collections = node->collections;
    const std::uint64_t id = nextId_++;
    handles_[id] = std::move(h);
    return devio::HostResult<std::uint64_t>::success(id);
}

devio::HostResult<std::string> SimBackend::instanceFromPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* node = nullptr;
    if (!deviceOfPath(devio::hidtext::lowerCase(path), &node)) {
        return devio::HostResult<std::string>::failure(kSimErrNoEntry);
    }
    return devio::HostResult<std::string>::success(node->instance);
}

// Walks from node instance to interface instance to device instance; a device instance has no
// entry and fails with kSimErrNoEntry.
devio::HostResult<std::string> SimBackend::parentInstance(const std::string& instance) {
    std::lock_guard lock(mutex_);
    const auto key = devio::hidtext::lowerCase(instance);
    for (const auto& [serial, d] : devices_) {
        const auto it = d.parents.find(key);
        if (it != d.parents.end()) return devio::HostResult<std::string>::success(it->second);
    }
    return devio::HostResult<std::string>::failure(kSimErrNoEntry);
}

// ---- handles ----

SimBackend::Handle* SimBackend::handleLocked(std::uint64_t id) {
    const auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second.get();
}

// Needs no open handle and reports version 0, unlike attributes, which reports the identity's
// version.
std::optional<devio::HidAttributes> SimBackend::idsOfPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* node = nullptr;
    const Device* device = deviceOfPath(devio::hidtext::lowerCase(path), &node);
    if (device == nullptr) return std::nullopt;
    return devio::HidAttributes{device->identity.vendorId, device->identity.productId, 0};
}

// An unknown or closed handle gives kSimErrBadHandle; a gone handle or vanished device gives
// kSimErrNoDevice.
devio::HostResult<devio::HidAttributes> SimBackend::attributes(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    Handle* h = handleLocked(id);
    if (!h || !h->open) return devio::HostResult<devio::HidAttributes>::failure(kSimErrBadHandle);
    const auto d = devices_.find(h->serial);
    if (h->gone || d == devices_.end()) return devio::HostResult<devio::HidAttributes>::failure(kSimErrNoDevice);
    const auto& i = d->second.identity;
    return devio::HostResult<devio::HidAttributes>::success({i.vendorId, i.productId, i.version});
}

// Every failure is reported at the PreparsedData step. On success there is one caps entry per
// collection the node carried when the handle was opened.
devio::HidCapsResult SimBackend::capabilities(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    devio::HidCapsResult r;
    Handle* h = handleLocked(id);
    if (!h || !h->open || h->gone) {
        r.failedStep = devio::HidCapsStep::PreparsedData;
        r.error = (!h || !h->open) ? kSimErrBadHandle : kSimErrNoDevice;
        return r;
    }
    for (const auto& c : h->collections) r.collections.push_back(c.caps);
    return r;
}

devio::HostResult<std::u16string> SimBackend::productString(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    Handle* h = handleLocked(id);
    if (!h || !h->open) return devio::HostResult<std::u16string>::failure(kSimErrBadHandle);
    const auto d = devices_.find(h->serial);
    if (h->gone || d == devices_.end()) return devio::HostResult<std::u16string>::failure(kSimErrNoDevice);
    return devio::HostResult<std::u16string>::success(d->second.identity.product);
}

// WaitingReader keeps the device's readersWaiting raised for the whole call. Each pass checks in
// order: closed with nothing queued, stop raised (which wins over queued reports), a queued
// report, gone, then the deadline. A queued report is cut to maxLength, so a 20-byte report read
// with maxLength 7 keeps its first 7 bytes. A negative timeout waits without limit.
devio::HidReadResult SimBackend::read(std::uint64_t id, std::size_t maxLength, Millis timeout) {
    std::unique_lock lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return {devio::HidIoStatus::Closed, {}, kSimErrBadHandle};
    const std::shared_ptr<Handle> h = it->second;  // survives a release while waiting
    const auto deadline = Clock::now() + timeout;
    WaitingReader waiting(*this, h->serial);
    for (;;) {
        // Reports queued before a close are still read, as from a hidraw handle.
        if (!h->open && h->queue.empty()) return {devio::HidIoStatus::Closed, {}, kSimErrBadHandle};
        if (h->stop) return {devio::HidIoStatus::Stopped, {}, 0};
        if (!h->queue.empty()) {
            auto data = std::move(h->queue.front());
            h->queue.pop_front();
            // Kept in step with the queue for the poll without the lock in waitForReportLocked.
            h->queued.store(!h->queue.empty(), std::memory_order_release);
            if (data.size() > maxLength) data.resize(maxLength);
            waiting.leaveWithReport();
            return {devio::HidIoStatus::Ok, std::move(data), 0};
        }
        if (h->gone) return {devio::HidIoStatus::Gone, {}, kSimErrIo};
        if (timeout.count() >= 0 && Clock::now() >= deadline) return {devio::HidIoStatus::Timeout, {}, 0};
        // With sharp latency and a report pending, waiting is handed to waitForReportLocked. A
        // timed wait that ends with the state changed loops again, so it reports that state
        // instead of a timeout.
        if (const auto next = nextReportLocked(h->serial); next && sharpLatency()) {
            waitForReportLocked(lock, *h, *next, timeout.count() >= 0 ? deadline : Clock::time_point::max());
        } else if (timeout.count() < 0) {
            h->cv.wait(lock);
        } else if (h->cv.wait_until(lock, deadline) == std::cv_status::timeout && h->queue.empty() && !h->stop &&
                   !h->gone && h->open) {
            return {devio::HidIoStatus::Timeout, {}, 0};
        }
    }
}

// Far from due, it sleeps until kFinalApproach before the due time (or the deadline) and lets read
// loop again. Near due, it polls the atomic queued flag with the mutex released. If nothing
// arrived once due has passed, it runs the due actions itself, including other devices', which is
// why the worker waits kReaderGrace for such readers.
void SimBackend::waitForReportLocked(std::unique_lock<std::mutex>& lock, Handle& h, Clock::time_point due,
                                     Clock::time_point deadline) {
    sharpenTimers();
    const auto now = Clock::now();
    if (due - now > kFinalApproach) {
        h.cv.wait_until(lock, std::min(deadline, due - kFinalApproach));
        return;
    }
    // Polled without the lock, which the worker may take to deliver.
    lock.unlock();
    const auto until = std::min(deadline, due);
    while (!h.queued.load(std::memory_order_acquire) && Clock::now() < until) std::this_thread::yield();
    lock.lock();
    if (!h.queued.load(std::memory_order_relaxed) && Clock::now() >= due) runDueLocked(lock);
}

// Constructed and destroyed with the mutex held inside read. A device missing at the start is not
// counted, and the destructor skips a device that has left.
SimBackend::WaitingReader::WaitingReader(SimBackend& backend, std::uint32_t serial)
    : backend_(backend), serial_(serial) {
    if (const auto it = backend_.devices_.find(serial_); it != backend_.devices_.end()) ++it->second.readersWaiting;
}

// When the last waiting reader leaves without its report and reports are still pending, the worker
// is woken so it stops waiting out kReaderGrace.
SimBackend::WaitingReader::~WaitingReader() {
    const auto it = backend_.devices_.find(serial_);
    if (it == backend_.devices_.end() || it->second.readersWaiting == 0) return;
    --it->second.readersWaiting;
    // Left without its report (stopped, timed out, closed): the worker delivers on time again.
    if (!withReport_ && it->second.readersWaiting == 0 && !it->second.reportsDue.empty()) {
        backend_.workerCv_.notify_all();
    }
}

// A raised stop makes every read on the handle return Stopped until it is lowered; an unknown id
// is ignored.
void SimBackend::setStop(std::uint64_t id, bool raised) {
    std::lock_guard lock(mutex_);
    if (Handle* h = handleLocked(id)) {
        h->stop = raised;
        h->cv.notify_all();
    }
}

// Checks run closed, gone, then write-fault, so the fault modes apply before the report itself is
// checked. The report must then be non-empty and no longer than the output length declared for its
// first byte. Shorter reports are padded with zeros; for example, a 7-byte report with declared
// length 20 gets 13 zero bytes. The model answers under the mutex, and its actions are timed from
// the arrival.
devio::HidWriteResult SimBackend::write(std::uint64_t id, const std::vector<std::uint8_t>& report, Millis timeout) {
    std::unique_lock lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return {devio::HidIoStatus::Closed, kSimErrBadHandle};
    const std::shared_ptr<Handle> h = it->second;
    if (!h->open) return {devio::HidIoStatus::Closed, kSimErrBadHandle};
    if (h->gone) return {devio::HidIoStatus::Gone, kSimErrNoDevice};
    if (scenario_->writeFault == WriteFault::Error) return {devio::HidIoStatus::Error, kSimErrIo};
    if (scenario_->writeFault == WriteFault::Stall) return {devio::HidIoStatus::TransferFailed, kSimErrIo};
    if (scenario_->writeFault == WriteFault::Timeout) {
        // A stalled endpoint: nothing takes the report until the limit.
        h->cv.wait_for(lock, timeout, [&] { return !h->open || h->gone; });
        if (!h->open) return {devio::HidIoStatus::Closed, kSimErrBadHandle};
        if (h->gone) return {devio::HidIoStatus::Gone, kSimErrNoDevice};
        return {devio::HidIoStatus::Timeout, 0};
    }
    if (report.empty()) return {devio::HidIoStatus::Error, kSimErrInvalid};
    const std::uint16_t length = declaredLength(h->collections, report[0]);
    if (length == 0 || report.size() > length) return {devio::HidIoStatus::Error, kSimErrInvalid};
    const auto d = devices_.find(h->serial);
    if (d == devices_.end()) return {devio::HidIoStatus::Gone, kSimErrNoDevice};
    std::vector<std::uint8_t> padded = report;
    padded.resize(length, 0);
    // The latency counts from the report's arrival, not from when the model has answered it.
    const auto arrival = Clock::now();
    if (recorder_) recorder_->record(TrafficDirection::ToDevice, d->second.identity.productId, h->path, padded);
    DeviceActions actions;
    d->second.model->onOutputReport(padded, actions);
    applyActionsLocked(d->second, actions, arrival);
    return {devio::HidIoStatus::Ok, 0};
}

// Leaves the handle in handles_, so queued reports stay readable and isOpen answers false; release
// removes it.
void SimBackend::close(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (Handle* h = handleLocked(id)) {
        h->open = false;
        h->cv.notify_all();
    }
}

bool SimBackend::isOpen(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    Handle* h = handleLocked(id);
    return h && h->open;
}

// Erases the handle; a reader still inside read holds its own reference and sees the handle
// closed.
void SimBackend::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return;
    it->second->open = false;
    it->second->cv.notify_all();
    handles_.erase(it);
}

// ---- monitors ----

void SimBackend::pushEventLocked(const devio::HidMonitorEvent& event) {
    // Only started, not-stopped monitors get events; nothing from before startMonitor is kept.
    for (auto& [id, m] : monitors_) {
        if (!m->started || m->stopped) continue;
        m->events.push_back(event);
        m->cv.notify_all();
    }
}

std::uint64_t SimBackend::createMonitor() {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    auto m = std::make_shared<Monitor>();
    // A monitor created after shutdown starts stopped, so waitMonitor returns Stopped at once.
    m->stopped = shutdown_;
    monitors_[id] = std::move(m);
    return id;
}

// Stops and wakes the monitor before erasing it; a waitMonitor caller keeps its own reference and
// returns Stopped.
void SimBackend::destroyMonitor(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = monitors_.find(id);
    if (it == monitors_.end()) return;
    it->second->stopped = true;
    it->second->cv.notify_all();
    monitors_.erase(it);
}

void SimBackend::startMonitor(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = monitors_.find(id);
    if (it != monitors_.end()) it->second->started = true;
}

// Stopped wins over queued events. Taking a Wake event clears wakePending, so the next wakeMonitor
// can queue another.
devio::HidMonitorEvent SimBackend::waitMonitor(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    const auto it = monitors_.find(id);
    if (it == monitors_.end()) return {devio::HidMonitorEventKind::Stopped, {}, 0};
    const std::shared_ptr<Monitor> m = it->second;
    m->cv.wait(lock, [&] { return m->stopped || !m->events.empty(); });
    if (m->stopped) return {devio::HidMonitorEventKind::Stopped, {}, 0};
    auto event = std::move(m->events.front());
    m->events.pop_front();
    if (event.kind == devio::HidMonitorEventKind::Wake) m->wakePending = false;
    return event;
}

// At most one Wake is queued at a time. It bypasses pushEventLocked, so it is queued even before
// startMonitor.
void SimBackend::wakeMonitor(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = monitors_.find(id);
    if (it == monitors_.end() || it->second->wakePending) return;
    it->second->wakePending = true;
    it->second->events.push_back({devio::HidMonitorEventKind::Wake, {}, 0});
    it->second->cv.notify_all();
}

// Unlike destroyMonitor, this keeps the monitor in the map, so watch and wakeMonitor still find
// it.
void SimBackend::stopMonitor(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = monitors_.find(id);
    if (it == monitors_.end()) return;
    it->second->stopped = true;
    it->second->cv.notify_all();
}

// Maps a new notification id to the handle. unplugLocked turns each watch on a handle of the
// leaving device into a HandleRemoval event carrying that id.
devio::HostResult<devio::HidNotificationId> SimBackend::watch(std::uint64_t monitor, std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    const auto m = monitors_.find(monitor);
    Handle* h = handleLocked(handle);
    if (m == monitors_.end() || !h || !h->open) return devio::HostResult<devio::HidNotificationId>::failure(kSimErrBadHandle);
    if (h->gone) return devio::HostResult<devio::HidNotificationId>::failure(kSimErrNoDevice);
    const devio::HidNotificationId notification = nextId_++;
    m->second->watches[notification] = handle;
    return devio::HostResult<devio::HidNotificationId>::success(notification);
}

// An unknown monitor or notification is ignored.
void SimBackend::unwatch(std::uint64_t monitor, devio::HidNotificationId notification) {
    std::lock_guard lock(mutex_);
    const auto m = monitors_.find(monitor);
    if (m != monitors_.end()) m->second->watches.erase(notification);
}

}  // namespace sim
