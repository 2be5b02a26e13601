// Runs inside the test VM: a virtual mouse on /dev/uhid with the vendor
// interface's real descriptor, checked through the Linux HID host exactly
// as the bus uses it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devio/base/ConfigurationConstants.h"
#include "tests/support/HidDescriptorCorpus.h"
#include "devio/platform/HidText.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "tests/e2e/CheckTally.h"
#include "tests/e2e/HidMonitorPump.h"
#include "tests/e2e/platform/UhidDevice.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devio::HidIoStatus;
using devio::HidMonitorEvent;
using devio::HidMonitorEventKind;

// Collects every check's result; main's exit code comes from its summary.
e2e::CheckTally tally;

void check(bool ok, const std::string& what) { tally.check(ok, what); }

using MonitorPump = e2e::HidMonitorPump;

// Builds a predicate for pump.expect that matches one event kind.
auto kindIs(HidMonitorEventKind kind) {
    return [kind](const HidMonitorEvent& e) { return e.kind == kind; };
}

// Expects page 0xFF00, equal input and output lengths, and one output value field whose count
// excludes the report id byte. A length of 20 gives a count of 19 eight-bit values.
bool vendorCollection(const devio::HidCollectionCaps& c, std::uint16_t usage, std::uint8_t id, std::uint16_t length) {
    return c.usagePage == 0xFF00 && c.usage == usage && c.inputReportLength == length &&
           c.outputReportLength == length && c.numberOutputValueCaps == 1 && c.numberInputValueCaps == 1 &&
           c.numberOutputButtonCaps == 0 && c.outputValueCaps.size() == 1 && c.outputValueCaps[0].reportId == id &&
           c.outputValueCaps[0].reportCount == length - 1 && c.outputValueCaps[0].bitSize == 8;
}

Bytes padded(Bytes report, std::size_t length) {
    report.resize(length, 0);
    return report;
}

// Times each round from just before the write to the read's return, in microseconds, then prints
// the spread.
void measureRoundTrip(devio::IHidHandle& handle, e2e::UhidDevice& device) {
    // The device side echoes every output report as an input report.
    std::atomic<bool> run{true};
    std::thread echo([&] {
        while (run) {
            // The 200 ms timeout lets the loop recheck run, so join returns soon after run is
            // cleared.
            if (auto out = device.nextOutput(200ms)) device.sendInput(*out);
        }
    });
    constexpr int kRounds = 200;
    std::vector<double> us;
    bool allOk = true;
    // Stops at the first failed round; that round's time is still recorded.
    for (int k = 0; k < kRounds && allOk; ++k) {
        const Bytes report = padded({0x11, 0xFF, 0x03, 0x1A, static_cast<std::uint8_t>(k)}, 20);
        const auto start = std::chrono::steady_clock::now();
        allOk = handle.write(report, 1000ms).status == HidIoStatus::Ok;
        const auto answer = handle.read(64, 2000ms);
        const auto end = std::chrono::steady_clock::now();
        // The echo must equal the written report byte for byte, report id included; 64 is only the
        // read buffer size.
        allOk = allOk && answer.status == HidIoStatus::Ok && answer.data == report;
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    run = false;
    echo.join();
    check(allOk, "200 write+read round trips through the kernel echo every report");
    if (!us.empty()) {
        // Sorted so that index size/2 is the median (the upper middle value for 200 rounds) and
        // the ends are min and max.
        std::sort(us.begin(), us.end());
        double sum = 0;
        for (const double v : us) sum += v;
        std::printf("round trip: mean %.0f us, median %.0f us, min %.0f us, max %.0f us (%zu rounds)\n",
                    sum / static_cast<double>(us.size()), us[us.size() / 2], us.front(), us.back(), us.size());
    }
}

}  // namespace

int main() {
    const auto host = devio::LinuxHidHost::create(devio::kVendorId);
    auto monitor = host->createMonitor();
    const auto started = monitor->start();
    check(started.ok(), "monitor starts on source " + host->monitorSource());
    // Returns before the summary, since nothing later could run without the monitor.
    if (!started.ok()) return 1;
    MonitorPump pump(*monitor);

    const e2e::UhidIdentity identity{"R88 VANTA Gaming Mouse", devio::kVendorId, devio::kTargetApplicationPid, 0x0127};
    e2e::UhidDevice device;
    std::string error;
    const bool created = device.create(identity, hidcorpus::vendorInterface(), &error);
    check(created, "uhid device created " + error);
    if (!created) return 1;

    // ---- arrival and enumeration ----
    const auto arrival = pump.expect(kindIs(HidMonitorEventKind::Arrival), 5000ms);
    check(arrival.has_value(), "monitor reports the arrival");
    if (!arrival) return 1;
    const std::string path = arrival->path;
    std::printf("node path: %s\n", path.c_str());
    // Besides being lower-case, the path must start with "/sys/".
    check(path == devio::hidtext::lowerCase(path) && path.rfind("/sys/", 0) == 0, "path is a lower-case sysfs path");
    const auto listed = host->enumerate();
    check(listed.ok && std::any_of(listed.nodes.begin(), listed.nodes.end(),
                                   [&](const devio::HidNodeInfo& n) { return n.path == path && n.instance != 0; }),
          "enumeration lists the node with its instance counter");

    // ---- identity and capabilities ----
    auto opened = host->open(path);
    check(opened.ok(), "open succeeds (error " + std::to_string(opened.error) + ")");
    if (!opened.ok()) return 1;
    const std::shared_ptr<devio::IHidHandle> handle = *opened.value;
    const auto attributes = handle->attributes();
    check(attributes.ok() && attributes.value->vendorId == devio::kVendorId &&
              attributes.value->productId == devio::kTargetApplicationPid,
          "attributes carry vendor and product id");
    const auto name = handle->productString();
    check(name.ok() && *name.value == u"R88 VANTA Gaming Mouse", "product string is the device's name");
    const auto caps = handle->capabilities();
    // Collection 0 must be usage 1, id 0x10 and length 7; collection 1 must be usage 2, id 0x11
    // and length 20.
    check(caps.ok() && caps.collections.size() == 2 && vendorCollection(caps.collections[0], 1, 0x10, 7) &&
              vendorCollection(caps.collections[1], 2, 0x11, 20),
          "both vendor collections parsed from the kernel's descriptor");
    const auto instance = host->instanceFromPath(path);
    // If the instance lookup fails, its failure is passed on as parent, so the check fails instead
    // of dereferencing.
    const auto parent = instance.ok() ? host->parentInstance(*instance.value) : instance;
    // The parent's path followed by "/" must prefix the node path.
    check(parent.ok() && path.rfind(*parent.value + "/", 0) == 0, "parent instance is the HID device above the node");

    // ---- traffic ----
    const Bytes shortReport = {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x00};
    check(handle->write(shortReport, 1000ms).status == HidIoStatus::Ok, "write of a short report");
    const auto out = device.nextOutput(2000ms);
    check(out && *out == shortReport, "the report arrives at the device side unchanged");
    const Bytes longReport = padded({0x11, 0xFF, 0x00, 0x1A, 0x01, 0x02}, 20);
    device.sendInput(longReport);
    const auto in = handle->read(64, 2000ms);
    check(in.status == HidIoStatus::Ok && in.data == longReport, "an input report from the device is read whole");
    measureRoundTrip(*handle, device);

    // ---- removal ----
    const auto watch = monitor->watchHandle(handle);
    check(watch.ok(), "the open handle is watched");
    std::promise<devio::HidReadResult> readDone;
    auto readResult = readDone.get_future();
    // This read has no timeout and blocks until removal. It runs on its own thread so main can
    // destroy the device meanwhile.
    std::thread reader([&] { readDone.set_value(handle->read(64)); });
    device.destroy();
    const bool returned = readResult.wait_for(5s) == std::future_status::ready;
    // get() is only reached when the future is ready, so it cannot block here.
    check(returned && readResult.get().status == HidIoStatus::Gone, "removal makes a blocked read return Gone");
    if (!returned) handle->close();  // lets the reader end
    reader.join();
    check(handle->read(64, 100ms).status == HidIoStatus::Gone, "later reads return Gone at once");
    check(handle->write(shortReport, 100ms).status == HidIoStatus::Gone, "a write after removal is Gone");
    // Matched by path, so another device's removal does not count.
    const auto removal = pump.expect([&](const HidMonitorEvent& e) {
        return e.kind == HidMonitorEventKind::Removal && e.path == path;
    }, 5000ms);
    check(removal.has_value(), "monitor reports the removal of the path");
    const auto handleRemoval = pump.expect([&](const HidMonitorEvent& e) {
        // watch.ok() is tested before *watch.value is read.
        return e.kind == HidMonitorEventKind::HandleRemoval && watch.ok() && e.notification == *watch.value;
    }, 5000ms);
    check(handleRemoval.has_value(), "monitor reports the watched handle's removal");
    handle->close();

    // ---- re-plug ----
    check(device.create(identity, hidcorpus::vendorInterface(), &error), "uhid device created again " + error);
    const auto again = pump.expect(kindIs(HidMonitorEventKind::Arrival), 5000ms);
    check(again.has_value() && again->path != path, "the new instance has a different path");
    if (again) std::printf("new node path: %s\n", again->path.c_str());
    const auto stale = host->open(path);
    check(!stale.ok(), "the old path does not open the new instance");
    // Without a new arrival, the stale result is reused so the check below fails.
    const auto fresh = again ? host->open(again->path) : stale;
    check(fresh.ok(), "the new path opens");
    device.destroy();

    return tally.summary() ? 0 : 1;
}
