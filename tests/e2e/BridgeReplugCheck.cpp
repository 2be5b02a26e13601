// Runs inside the test VM next to e2e_uhid_bridge: speaks to the simulated
// mouse through the kernel's hidraw with the Linux HID host and follows it
// through its re-plugs, without the updater.
//   e2e_bridge_replug_check update          full update 1.6 -> 1.7
//   e2e_bridge_replug_check unplug N [back]  the mouse leaves at packet N
//                                            (and comes back as bootloader)
//   e2e_bridge_replug_check restart-reply N  N times: the bootloader answers
//                                            DFURestart and leaves at once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "tests/support/SimTestClient.h"
#include "sim/TestFirmwareImage.h"
#include "tests/e2e/CheckTally.h"
#include "tests/e2e/HidMonitorPump.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using simtest::SimTestClient;

// Time limit for each wait on a node leaving or a device appearing, shared by all three flows.
constexpr auto kReplugLimit = 10000ms;

// A single tally for the whole run. main's exit code depends on its summary as well as on the
// flow's return value.
e2e::CheckTally tally;

bool check(bool ok, const std::string& what) { return tally.check(ok, what); }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An opened hidraw node together with the path it was found at. Removal events are matched against
// that path.
struct Node {
    std::string path;
    std::shared_ptr<devio::IHidHandle> handle;
};

// The vendor node of the first device with this product id, waiting for
// arrivals until the time limit.
std::optional<Node> waitForProduct(devio::IHidHost& host, e2e::HidMonitorPump& pump, std::uint16_t productId,
                                   std::chrono::milliseconds timeout) {
    // Each round scans every node and opens it. A match needs the vendor id, the requested product
    // id and exactly two collections; handles of other nodes are dropped at the end of their
    // iteration.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (const auto& node : host.enumerate().nodes) {
            auto opened = host.open(node.path);
            if (!opened.ok()) continue;
            const auto attributes = (*opened.value)->attributes();
            const auto caps = (*opened.value)->capabilities();
            if (attributes.ok() && attributes.value->vendorId == devio::kVendorId &&
                attributes.value->productId == productId && caps.ok() && caps.collections.size() == 2) {
                return Node{node.path, *opened.value};
            }
        }
        // With no match, the loop sleeps until any arrival or the deadline. The arrival is
        // consumed only to wake the loop, and removal events stay kept for waitForRemoval. After a
        // timed-out wait, one more scan runs before the function gives up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump.expect([](const devio::HidMonitorEvent& e) { return e.kind == devio::HidMonitorEventKind::Arrival; }, left);
    }
}

bool waitForRemoval(e2e::HidMonitorPump& pump, const std::string& path) {
    // Only a removal for this exact path counts. Removals of other nodes stay kept by the pump for
    // later waits.
    return pump.expect([&](const devio::HidMonitorEvent& e) {
        return e.kind == devio::HidMonitorEventKind::Removal && e.path == path;
    }, kReplugLimit).has_value();
}

Bytes image() {
    const auto b = sim::TestFirmwareImage::bytes();
    return {b.begin(), b.end()};
}

// Status of a DFU reply or notification: packet number and status byte.
std::optional<std::pair<unsigned, std::uint8_t>> statusOf(const std::optional<Bytes>& r) {
    // Replies shorter than 9 bytes, or with 0xFF in byte 2, give no status. The packet number is
    // big-endian in bytes 6 and 7, so 0x01 0x2C gives packet 300; byte 8 is the status.
    if (!r || r->size() < 9 || (*r)[2] == 0xFF) return std::nullopt;
    return std::make_pair(static_cast<unsigned>((*r)[6] << 8 | (*r)[7]), (*r)[8]);
}

struct Transfer {
    unsigned packets = 0;  // packets answered
    std::uint8_t status = 0;
};

// Packets 1..last (0: the whole image) as the updater sends them.
Transfer transfer(SimTestClient& client, std::uint8_t index, const Bytes& img, unsigned last) {
    // Only whole 16-byte packets are sent, and any remainder under 16 bytes is ignored. A last of
    // 0, or one beyond the total, means every packet.
    const unsigned total = static_cast<unsigned>(img.size() / 16);
    if (last == 0 || last > total) last = total;
    Transfer t;
    for (unsigned k = 1; k <= last; ++k) {
        const auto at = img.begin() + static_cast<std::ptrdiff_t>((k - 1) * 16);
        // Packet 1 uses function 4; later packets use k % 4, so packets 2, 3, 4 and 5 use 2, 3, 0
        // and 1.
        const auto function = static_cast<std::uint8_t>(k == 1 ? 4 : k % 4);
        const auto s = statusOf(client.exchange(SimTestClient::request(index, function, Bytes(at, at + 16), true), 2000ms));
        // Without a status, the transfer stops with packets still at the last answered packet.
        // unplugFlow relies on this to see N - 1.
        if (!s) return t;
        t.packets = k;
        t.status = s->second;
        // If this second message is missing, the transfer stops with packets at 1 even though
        // packet 1 was answered.
        if (k == 1 && t.status == 1 && !statusOf(client.next(2000ms))) return t;  // the start's notification
        // Any status other than 1 ends the transfer. updateFlow expects 2 on the last packet.
        if (t.status != 1) return t;
    }
    return t;
}

std::optional<Bytes> firmwareEntity0(SimTestClient& client) {
    const std::uint8_t index = client.featureIndex(0x0003);
    // An index of 0 is taken as the feature not being served, so no request goes out.
    if (index == 0) return std::nullopt;
    return client.exchange(SimTestClient::request(index, 1, {0}, false), 2000ms);
}

// The application node; checks its identity and firmware build.
std::optional<Node> application(devio::IHidHost& host, e2e::HidMonitorPump& pump, std::uint8_t build,
                                const std::string& when) {
    auto app = waitForProduct(host, pump, devio::kTargetApplicationPid, kReplugLimit);
    if (!check(app.has_value(), when + ": application mode present")) return std::nullopt;
    // Without a USB parent the kernel keeps no release number, so the
    // version attribute is not compared; the firmware feature below is.
    const auto attributes = app->handle->attributes();
    check(attributes.ok() && attributes.value->vendorId == devio::kVendorId, when + ": attributes readable");
    const auto name = app->handle->productString();
    check(name.ok() && *name.value == u"R88 VANTA Gaming Mouse", when + ": product string");
    SimTestClient client(app->handle);
    const auto fw = firmwareEntity0(client);
    // The reply must be 20 bytes with byte 0 equal to 0x11. Bytes 8, 9 and 11 must match the next
    // check, where byte 11 is the expected build: 6 before the update, 7 after.
    check(fw && fw->size() == 20 && (*fw)[0] == 0x11, when + ": firmware info comes as a full long report");
    check(fw && fw->size() >= 12 && (*fw)[8] == 0x27 && (*fw)[9] == 0x01 && (*fw)[11] == build,
          when + ": firmware 127.1." + std::to_string(build));
    return app;
}

// EnterDFU on the application; the bootloader node once it is there.
std::optional<Node> enterBootloader(devio::IHidHost& host, e2e::HidMonitorPump& pump, Node& app) {
    SimTestClient client(app.handle);
    const std::uint8_t index = client.featureIndex(0x00C2);
    check(index != 0, "application serves 0x00C2");
    // Timing starts before the write, so the printed figure covers removal, re-enumeration and the
    // scan.
    const auto sent = Clock::now();
    check(app.handle->write(SimTestClient::request(index, 1, {1, 0, 0, 0, 'D', 'F', 'U'}, true), 1000ms).status ==
              devio::HidIoStatus::Ok,
          "EnterDFU written");
    check(waitForRemoval(pump, app.path), "application node removed after EnterDFU");
    // The old handle is still held after removal. A read on it must report Gone within its 1000 ms
    // limit.
    check(app.handle->read(64, 1000ms).status == devio::HidIoStatus::Gone, "reads on the old node say Gone");
    auto boot = waitForProduct(host, pump, devio::kTargetBootloaderPid, kReplugLimit);
    if (!check(boot.has_value(), "bootloader arrives")) return std::nullopt;
    std::printf("figure: EnterDFU to bootloader node %.3f s\n", secondsSince(sent));
    // The bootloader must appear at a new path rather than reuse the application's.
    check(boot->path != app.path, "bootloader has its own path");
    const auto name = boot->handle->productString();
    check(name.ok() && *name.value == u"R88 VANTA Bootloader", "bootloader product string");
    return boot;
}

int updateFlow(devio::IHidHost& host, e2e::HidMonitorPump& pump) {
    auto app = application(host, pump, 6, "before");
    if (!app) return 1;
    auto boot = enterBootloader(host, pump, *app);
    if (!boot) return 1;
    SimTestClient client(boot->handle);
    const std::uint8_t index = client.featureIndex(0x00D0);
    check(index != 0, "bootloader serves 0x00D0");
    const Bytes img = image();
    const auto started = Clock::now();
    // A last of 0 sends the whole image.
    const Transfer t = transfer(client, index, img, 0);
    const double took = secondsSince(started);
    // Success needs every whole packet answered and status 2 on the last one.
    check(t.packets == img.size() / 16 && t.status == 2,
          "all " + std::to_string(img.size() / 16) + " packets taken, image verified (last " +
              std::to_string(t.packets) + ", status " + std::to_string(t.status) + ")");
    std::printf("figure: %u packets in %.2f s (%.0f us per packet)\n", t.packets, took,
                t.packets ? took * 1e6 / t.packets : 0.0);
    const auto restarted = Clock::now();
    const auto reply = client.exchange(SimTestClient::request(index, 5, {0}, false), 2000ms);
    check(reply && (*reply)[2] != 0xFF, "DFURestart answered");
    // The old node's removal must come before the application is looked for again, now with build
    // 7.
    check(waitForRemoval(pump, boot->path), "bootloader node removed after DFURestart");
    if (!application(host, pump, 7, "after")) return 1;
    std::printf("figure: DFURestart to application node %.3f s\n", secondsSince(restarted));
    return 0;
}

int unplugFlow(devio::IHidHost& host, e2e::HidMonitorPump& pump, unsigned at, bool comesBack) {
    auto app = application(host, pump, 6, "before");
    if (!app) return 1;
    auto boot = enterBootloader(host, pump, *app);
    if (!boot) return 1;
    SimTestClient client(boot->handle);
    const std::uint8_t index = client.featureIndex(0x00D0);
    const Transfer t = transfer(client, index, image(), at);
    // With N as the argument, packets 1 to N-1 must be answered and packet N must go unanswered.
    check(t.packets == at - 1, "packets before " + std::to_string(at) + " answered, then silence (last " +
                                   std::to_string(t.packets) + ")");
    check(waitForRemoval(pump, boot->path), "bootloader node removed in the middle of the transfer");
    // A write on the removed node's handle must report Gone as well.
    check(boot->handle->write(SimTestClient::request(index, 0, {}, true), 500ms).status == devio::HidIoStatus::Gone,
          "writes on the removed node say Gone");
    if (!comesBack) return 0;
    auto again = waitForProduct(host, pump, devio::kTargetBootloaderPid, kReplugLimit);
    if (!check(again.has_value(), "bootloader comes back")) return 1;
    SimTestClient fresh(again->handle);
    // The new handle needs a fresh client and a new feature lookup. Two packets ending on status 1
    // show that the transfer is still going on.
    const Transfer restart = transfer(fresh, fresh.featureIndex(0x00D0), image(), 2);
    check(restart.packets == 2 && restart.status == 1, "the returned bootloader takes a new transfer");
    return 0;
}

// The bootloader answers its restart and re-enumerates at once. The handle is
// closed on the removal, as the bus does; the answer must still be read.
int restartReplyRounds(devio::IHidHost& host, e2e::HidMonitorPump& pump, int rounds) {
    // Counts rounds whose reply was still read after removal. Only an earlier failure in a round
    // stops the loop.
    int answered = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string when = "round " + std::to_string(round);
        auto boot = waitForProduct(host, pump, devio::kTargetBootloaderPid, kReplugLimit);
        if (!check(boot.has_value(), when + ": bootloader present")) return 1;
        SimTestClient client(boot->handle);
        const std::uint8_t index = client.featureIndex(0x00D0);
        if (!check(index != 0, when + ": bootloader serves 0x00D0")) return 1;
        const Bytes restart = SimTestClient::request(index, 5, {0}, false);
        if (!check(boot->handle->write(restart, 1000ms).status == devio::HidIoStatus::Ok, when + ": DFURestart written"))
            return 1;
        if (!check(waitForRemoval(pump, boot->path), when + ": node removed after DFURestart")) return 1;
        // With a 0 ms limit on the read, the reply must already be held by the handle; nothing is
        // waited for.
        boot->handle->close();
        const auto reply = boot->handle->read(64, 0ms);
        // A reply counts when it has at least 4 bytes, byte 2 equals the feature index, and the
        // upper four bits of byte 3 match those of the request.
        const bool ok = reply.status == devio::HidIoStatus::Ok && reply.data.size() >= 4 &&
                        reply.data[2] == index && (reply.data[3] & 0xF0) == (restart[3] & 0xF0);
        if (ok) ++answered;
    }
    // Missing answers fail only this check. The function still returns 0, and the tally decides
    // the exit code.
    check(answered == rounds, std::to_string(answered) + " of " + std::to_string(rounds) +
                                  " restart answers read after the node left");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // update needs no argument, while unplug and restart-reply need a count in argv[2]. Anything
    // else prints the usage and exits with 2 before any device is touched.
    if (mode != "update" && !((mode == "unplug" || mode == "restart-reply") && argc > 2)) {
        std::fprintf(stderr, "usage: %s update | unplug N [back] | restart-reply N\n", argv[0]);
        return 2;
    }
    const auto host = devio::LinuxHidHost::create(devio::kVendorId);
    auto monitor = host->createMonitor();
    // The monitor must be started before the pump is built, as the pump requires.
    if (!check(monitor->start().ok(), "monitor starts on source " + host->monitorSource())) return 1;
    int rc = 0;
    {
        // The pump lives in this block, so its destructor stops the monitor and joins its thread
        // before the summary is printed.
        e2e::HidMonitorPump pump(*monitor);
        if (mode == "update") {
            rc = updateFlow(*host, pump);
        } else if (mode == "restart-reply") {
            rc = restartReplyRounds(*host, pump, std::atoi(argv[2]));
        } else {
            rc = unplugFlow(*host, pump, static_cast<unsigned>(std::atoi(argv[2])),
                            argc > 3 && std::string(argv[3]) == "back");
        }
    }
    // The exit code is 0 only when no check failed and the flow returned 0.
    return tally.summary() && rc == 0 ? 0 : 1;
}
