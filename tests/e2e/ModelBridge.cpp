/*
 * Drives a device model through a virtual HID device on one thread, deferring all work through a
 * queue ordered by time. start() schedules the first plug. Each step waits for one host output
 * report, pads it and hands it to the model, turns the model's actions into scheduled input sends,
 * an unplug and a successor plug, then runs whatever is due. A generation counter, bumped on every
 * plug and unplug, makes sends and unplugs queued for an earlier incarnation do nothing.
 */
#include "tests/e2e/ModelBridge.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/e2e/VendorReportDescriptor.h"

namespace e2e {

namespace {

std::string hex4(std::uint16_t v) {
    // Eight bytes hold "0x", four hex digits and the terminator.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04x", v);
    return buffer;
}

// Device names are ASCII; anything else shows as '?' rather than as broken UTF-8.
std::string narrow(const std::u16string& text) {
    std::string out;
    // Each UTF-16 unit is mapped on its own, so a character outside the BMP becomes two '?'.
    for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

ModelBridge::ModelBridge(IVirtualHidDevice& device, Timing timing, Log log)
    : device_(device), timing_(timing), log_(std::move(log)) {}

std::optional<std::uint16_t> ModelBridge::productId() const {
    if (!device_.created() || !model_) return std::nullopt;
    return identity_.productId;
}

void ModelBridge::start(std::shared_ptr<sim::IDeviceModel> model) {
    // Even with a zero delay, the plug waits for the next step's runDue().
    schedule(Clock::now() + timing_.plugDelay, [this, model = std::move(model)] { plug(model); });
}

void ModelBridge::schedule(Clock::time_point due, std::function<void()> run) {
    // The sequence number breaks ties, so actions due at the same time run in the order they were
    // scheduled.
    timed_.push({due, nextSeq_++, std::move(run)});
}

void ModelBridge::runDue() {
    while (!timed_.empty() && timed_.top().due <= Clock::now()) {
        // The action is copied before pop() because top() no longer refers to it afterwards. An
        // action may schedule more actions, and those run in this loop too if already due.
        auto run = timed_.top().run;
        timed_.pop();
        run();
    }
}

void ModelBridge::step(Millis maxWait) {
    Millis wait = maxWait;
    if (!timed_.empty()) {
        // Rounding up turns an action 0.3 ms away into a 1 ms wait instead of 0. An overdue action
        // gives 0.
        const auto untilDue = std::chrono::ceil<Millis>(timed_.top().due - Clock::now());
        wait = std::clamp(untilDue, Millis{0}, maxWait);
    }
    if (device_.created()) {
        if (auto report = device_.nextOutput(wait)) handleOutput(std::move(*report));
    } else if (wait.count() > 0) {
        // Nothing can arrive while unplugged; only the next action matters.
        std::this_thread::sleep_for(wait);
    }
    runDue();
}

bool ModelBridge::runUntil(Clock::time_point deadline, const std::function<bool()>& done) {
    for (;;) {
        if (done && done()) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Waiting in slices of at most 100 ms keeps done() checked often. done() is checked before
        // the deadline, so it can still return true once the deadline has passed.
        step(std::min(std::chrono::ceil<Millis>(deadline - now), Millis{100}));
    }
}

std::string ModelBridge::describe(const sim::DeviceIdentity& identity) const {
    return "pid=" + hex4(identity.productId) + " version=" + hex4(identity.version) + " \"" +
           narrow(identity.product) + "\"";
}

void ModelBridge::plug(const std::shared_ptr<sim::IDeviceModel>& model) {
    // The generation is bumped first, so reports still queued for the previous incarnation are
    // dropped even if this plug fails.
    ++generation_;
    model_ = model;
    identity_ = model->identity();
    outputs_ = 0;
    std::string error;
    const auto iface = VendorReportDescriptor::vendorInterface(model->interfaces());
    const auto descriptor = iface ? VendorReportDescriptor::build(*iface, &error) : std::nullopt;
    if (!iface) error = "the model has no vendor interface";
    const VirtualHidIdentity identity{narrow(identity_.product), identity_.vendorId,
                                      identity_.productId, identity_.version};
    // On failure, model_ is reset, so productId() is empty and handleOutput ignores reports;
    // interface_ keeps its old value.
    if (!descriptor || !device_.create(identity, *descriptor, &error)) {
        ++failedPlugs_;
        model_.reset();
        log_("plug " + describe(identity_) + " failed: " + error);
        return;
    }
    interface_ = *iface;
    ++plugCount_;
    log_("plug " + describe(identity_));
}

void ModelBridge::unplug() {
    ++generation_;
    // The generation is bumped even when nothing is plugged, which still cancels sends queued
    // earlier.
    if (!device_.created()) return;
    device_.destroy();
    log_("unplug pid=" + hex4(identity_.productId) + " after " + std::to_string(outputs_) + " output reports");
    model_.reset();
}

void ModelBridge::handleOutput(std::vector<std::uint8_t> report) {
    if (!model_ || report.empty()) return;
    const std::uint16_t length = VendorReportDescriptor::reportLength(interface_, report[0]);
    // Reports with an undeclared id, or longer than declared, are dropped. Shorter ones are padded
    // with zeros: 7 bytes for a 20-byte report gain 13 zero bytes.
    if (length == 0 || report.size() > length) {
        log_("ignored an output report with id " + std::to_string(report[0]) + " and " +
             std::to_string(report.size()) + " bytes");
        return;
    }
    report.resize(length, 0);
    ++outputs_;
    sim::DeviceActions actions;
    model_->onOutputReport(report, actions);
    apply(actions);
    runDue();  // replies without delay go out at once
}

void ModelBridge::apply(sim::DeviceActions& actions) {
    const auto now = Clock::now();
    auto last = now;
    const std::uint64_t generation = generation_;
    for (auto& r : actions.reports) {
        // Each report is due at latency plus its own delay from now. last tracks the latest due
        // time, so the departure comes after every report.
        const auto due = now + timing_.latency + r.delay;
        last = std::max(last, due);
        schedule(due, [this, generation, bytes = std::move(r.bytes)]() mutable { sendInput(generation, std::move(bytes)); });
    }
    if (!actions.departure) return;
    // The departure shares the last report's due time but has a later sequence number, so that
    // report goes out first. The generation check keeps it from unplugging an incarnation plugged
    // in since.
    schedule(last, [this, generation] {
        if (generation == generation_) unplug();
    });
    if (auto successor = actions.departure->successor) {
        // The successor plugs after the extra delay, with no generation check.
        schedule(last + actions.departure->successorDelay, [this, successor] { plug(successor); });
    }
}

void ModelBridge::sendInput(std::uint64_t generation, std::vector<std::uint8_t> report) {
    if (generation != generation_ || report.empty()) return;  // that incarnation left
    const std::uint16_t length = VendorReportDescriptor::reportLength(interface_, report[0]);
    if (length == 0 || report.size() > length) {
        log_("dropped a model report with undeclared id or length (id " + std::to_string(report[0]) + ")");
        return;
    }
    // The kernel drops input reports shorter than declared.
    report.resize(length, 0);
    if (!device_.sendInput(report)) log_("sending an input report failed");
}

}  // namespace e2e
