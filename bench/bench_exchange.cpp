// Cost of one command exchange through the library (sendSynchronousCommand,
// nothing cached) against the simulated mouse at zero latency, beside a raw
// write and read of the same report on the same simulated device. The last
// line printed is the library's overhead per exchange.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/manager/DeviceManager.h"
#include "devio/manager/HidHostSetup.h"
#include "devio/protocol/Device.h"
#include "sim/SimHost.h"

namespace {

using Bytes = std::vector<devio::Byte>;

struct Stack {
    std::shared_ptr<sim::SimHost> host = std::make_shared<sim::SimHost>();
    std::shared_ptr<devio::DeviceManager> manager;
    std::shared_ptr<devio::Device> device;
    std::shared_ptr<devio::IHidHandle> raw;

    Stack() {
        host->waitForProduct(devio::kTargetApplicationPid, std::chrono::seconds(10));
        manager = std::make_shared<devio::DeviceManager>(devio::HidHostSetup::factories(host));
        manager->config_set(devio::kConfigUsbActive, true);
        for (const auto& d : manager->devices()) {
            if (d->pid() == devio::kTargetApplicationPid) device = std::dynamic_pointer_cast<devio::Device>(d);
        }
    }
    // A handle of our own on the vendor node, opened when first needed. The
    // library lets go of the mouse first: its read thread would otherwise
    // take a copy of every raw reply and compete with the raw loop for the CPU.
    void open_raw() {
        if (raw) return;
        device.reset();
        manager.reset();
        for (const auto& node : host->enumerate().nodes) {
            auto opened = host->open(node.path);
            if (!opened.ok()) continue;
            auto caps = (*opened.value)->capabilities();
            if (caps.ok() && !caps.collections.empty() && caps.collections.front().usagePage == 0xFF00) {
                raw = *opened.value;
            }
        }
    }
    ~Stack() {
        if (raw) raw->close();
        device.reset();
        manager.reset();
    }
    // Root GetFeature(0x0003) with the device's swid.
    Bytes request() {
        if (device) swid = static_cast<devio::Byte>(device->swid());
        return {0x10, 0xFF, 0x00, swid, 0x00, 0x03, 0x00};
    }
    devio::Byte swid = 0x0F;
};

Stack& stack() {
    static Stack s;
    return s;
}

void BM_LibraryExchange(benchmark::State& state) {
    Stack& s = stack();
    if (!s.device) {
        state.SkipWithError("no simulated mouse");
        return;
    }
    const Bytes request = s.request();
    Bytes reply;
    if (!s.device->sendSynchronousCommand(request, reply, 0, {})) state.SkipWithError("exchange failed");  // takes any ping owed
    for (auto _ : state) {
        if (!s.device->sendSynchronousCommand(request, reply, 0, {})) state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_LibraryExchange)->UseRealTime();

void BM_RawWriteRead(benchmark::State& state) {
    Stack& s = stack();
    s.open_raw();
    if (!s.raw) {
        state.SkipWithError("no vendor node");
        return;
    }
    const Bytes request = s.request();
    for (auto _ : state) {
        if (s.raw->write(request, std::chrono::milliseconds(1000)).status != devio::HidIoStatus::Ok) {
            state.SkipWithError("write failed");
            break;
        }
        for (;;) {
            auto read = s.raw->read(20, std::chrono::milliseconds(1000));
            if (read.status != devio::HidIoStatus::Ok) {
                state.SkipWithError("read failed");
                break;
            }
            if (read.data.size() >= 4 && read.data[2] == request[2] && read.data[3] == request[3]) break;
        }
    }
}
BENCHMARK(BM_RawWriteRead)->UseRealTime();

// Keeps the mean real time per iteration of each benchmark, in microseconds.
class MeanCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                means[run.benchmark_name()] = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MeanCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto library = reporter.means.find("BM_LibraryExchange/real_time");
    const auto raw = reporter.means.find("BM_RawWriteRead/real_time");
    if (library == reporter.means.end() || raw == reporter.means.end()) {
        std::printf("exchange overhead us: unavailable\n");
        return 1;
    }
    std::printf("library exchange us: %.2f, raw write+read us: %.2f\n", library->second, raw->second);
    std::printf("exchange overhead us: %.2f\n", library->second - raw->second);
    return 0;
}
