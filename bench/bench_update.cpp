// A whole simulated update through the complete stack (simulated host, HID
// bus, protocol device, features, dialog, console front end) with 1 ms per
// simulated report, timed from the bootloader's first DFU command to its
// "complete" status. Run by hand: build-*/bench/bench_update
//
// The last line compares the time the transfer must take on the simulated
// wire (2820 packets, each one round trip) with the time it took:
//   update efficiency: <(2820 x simulated round trip) / measured transfer time>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/ICompanionHandOver.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/StdinWait.h"
#include "devio/manager/CDevio.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/hardware/HidHostHardwareFactory.h"
#include "devio/platform/SettingsStore.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/SimHost.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kPackets = 2820;
constexpr auto kLatency = 1ms;  // every simulated report arrives this late: one round trip per packet
constexpr std::size_t kStatusByte = 8;
constexpr std::uint8_t kStatusComplete = 2;

// Nothing to hand over on a bench machine.
class NoCompanion : public r88app::ICompanionHandOver {
public:
    void ShutDownPavix() override {}
    void ShutDownSendra() override {}
    void WriteHandOverRecord() override {}
    void RestartCompanionSoftware() override {}
    void setPavixWasRunning() override {}
};

// From the first command to the bootloader's transfer feature to its
// "complete" status; nullopt when the transfer never completed.
std::optional<std::chrono::steady_clock::duration> transferTime(const std::vector<sim::TrafficEntry>& traffic) {
    const sim::TrafficEntry* complete = nullptr;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId == devio::kTargetBootloaderPid && e.direction == sim::TrafficDirection::FromDevice &&
            e.bytes.size() > kStatusByte && e.bytes[kStatusByte] == kStatusComplete) {
            complete = &e;
        }
    }
    if (complete == nullptr) return std::nullopt;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId == devio::kTargetBootloaderPid && e.direction == sim::TrafficDirection::ToDevice &&
            e.bytes.size() > 2 && e.bytes[2] == complete->bytes[2]) {
            return complete->at - e.at;
        }
    }
    return std::nullopt;
}

// Where the time of each packet went: waiting for the simulated device
// (write to its answer) and in the host stack (answer to the next write).
struct Split {
    std::vector<double> wireUs;
    std::vector<double> hostUs;
};

Split splitPackets(const std::vector<sim::TrafficEntry>& traffic, std::uint8_t featureIndex) {
    using Us = std::chrono::duration<double, std::micro>;
    Split split;
    const sim::TrafficEntry* lastWrite = nullptr;
    const sim::TrafficEntry* lastRead = nullptr;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId != devio::kTargetBootloaderPid || e.bytes.size() <= 2 || e.bytes[2] != featureIndex) continue;
        if (e.direction == sim::TrafficDirection::ToDevice) {
            if (lastRead != nullptr) split.hostUs.push_back(Us(e.at - lastRead->at).count());
            lastWrite = &e;
            lastRead = nullptr;
        } else if (lastWrite != nullptr && lastRead == nullptr) {
            split.wireUs.push_back(Us(e.at - lastWrite->at).count());
            lastRead = &e;
        }
    }
    return split;
}

// "mean 12.3, median 10.1, 90% 20.4, 99% 41.0, max 230.2"
std::string describe(std::vector<double> values) {
    if (values.empty()) return "none";
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (const double v : values) sum += v;
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << "mean " << sum / static_cast<double>(values.size()) << ", median " << values[values.size() / 2] << ", 90% "
        << values[values.size() * 9 / 10] << ", 99% " << values[values.size() * 99 / 100] << ", max " << values.back();
    return out.str();
}

std::filesystem::path privateFolder() {
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() / ("r88-bench-update-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

int main() {
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    // The dialog traces every packet; a terminal would time its own drawing.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 3;

    sim::Scenario scenario;
    scenario.latency = kLatency;
    auto host = std::make_shared<sim::SimHost>(scenario);
    devio::CDevio::instance().set_hardware_factory(
        std::make_shared<devio::HidHostHardwareFactory>(host, std::make_shared<devio::ProtocolDeviceFactory>()));

    const std::filesystem::path folder = privateFolder();
    devio::platform::SettingsStore settings(folder / "settings");
    r88app::CDevioAccess devio;
    NoCompanion companion;
    const r88app::EmbeddedResourceTable resources;

    r88app::ConsoleFrontEnd::Settings frontEndSettings;
    frontEndSettings.autoPilot = {true, true, std::chrono::seconds(300)};
    std::ostringstream shown;
    std::ostringstream complaints;
    r88app::StdinWait wait(-1);
    r88app::ConsoleFrontEnd frontEnd(shown, complaints, wait, frontEndSettings);

    const auto started = std::chrono::steady_clock::now();
    r88app::CR88VANTA_DFUApp app;
    const int status = app.InitInstance({}, {devio, companion, resources, settings, nullptr},
                                        [&frontEnd](r88app::CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
    const auto whole = std::chrono::steady_clock::now() - started;

    const std::vector<sim::TrafficEntry> traffic = host->recorder().entries();
    const auto transfer = transferTime(traffic);
    devio::CDevio::instance().set_hardware_factory(nullptr);
    host.reset();
    std::filesystem::remove_all(folder);

    using Seconds = std::chrono::duration<double>;
    std::cout << "exit status: " << status << "\n";
    std::cout << "whole run: " << Seconds(whole).count() << " s\n";
    if (status != 0 || !transfer) {
        std::cout << "the update did not complete:\n" << shown.str() << complaints.str();
        return 1;
    }
    const Seconds ideal = kPackets * Seconds(kLatency);
    std::cout << "packets: " << kPackets << ", simulated round trip: " << Seconds(kLatency).count() * 1000 << " ms\n";
    std::cout << "transfer time: " << Seconds(*transfer).count() << " s (ideal " << ideal.count() << " s)\n";
    std::uint8_t featureIndex = 0;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId == devio::kTargetBootloaderPid && e.bytes.size() > kStatusByte &&
            e.bytes[kStatusByte] == kStatusComplete) {
            featureIndex = e.bytes[2];
        }
    }
    const Split split = splitPackets(traffic, featureIndex);
    std::cout << "per packet, us from our write to the device's answer: " << describe(split.wireUs) << "\n";
    std::cout << "per packet, us from the answer to our next write: " << describe(split.hostUs) << "\n";
    std::cout << "update efficiency: " << ideal / Seconds(*transfer) << "\n";
    return 0;
}
