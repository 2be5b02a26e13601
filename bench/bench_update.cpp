// A whole simulated update through the complete stack (simulated host, HID
// bus, protocol device, features, dialog, console front end) with 1 ms per
// simulated report, timed from the bootloader's first DFU command to its
// "complete" status. Run by hand: build-*/bench/bench_update
//
// Beside it, in the same run, a raw loop sends the same packets to a fresh
// simulated bootloader with the same latency: one thread writes each packet
// and blocks in a read for its answer, nothing else. That is the limit of
// this machine and this simulated wire; the update is measured against it,
// not against the nominal latency (a virtual machine's wake-ups alone cost
// more than the difference we are after).
//   end-to-end efficiency: (bootloader delay + raw time + restart delay) / (Start pressed -> success)
//   update/raw efficiency: raw time / transfer time   (last line)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <mutex>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "ForeignKeyboardModel.h"
#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/ICompanionHandOver.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/StdinWait.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/manager/HidHostSetup.h"
#include "devio/platform/SettingsStore.h"
#include "sim/SimHost.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kPackets = 2820;
constexpr auto kLatency = 1ms;  // every simulated report arrives this late: one round trip per packet
constexpr std::size_t kStatusByte = 8;
constexpr std::uint8_t kStatusComplete = 2;
// The first text the dialog shows when Start is pressed, and its success text.
const std::string kStartPressedText = "Preparing mouse firmware update";
const std::string kSuccessText = "You have successfully updated the firmware";
const std::string kOfferedText = "Click 'Start' to begin the firmware update";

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

// The dialog's texts with the time each line was completed: Start pressed
// and success are read from them.
class TimedLines : public std::streambuf {
public:
    struct Line {
        std::chrono::steady_clock::time_point at;
        std::string text;
    };
    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string text() const {
        std::string all;
        for (const Line& line : lines()) all += line.text + "\n";
        return all;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == '\n' || c == '\r') {
            if (!current_.empty()) lines_.push_back({std::chrono::steady_clock::now(), current_});
            current_.clear();
        } else {
            current_.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    mutable std::mutex mutex_;
    std::string current_;
    std::vector<Line> lines_;
};

// The writes the update sent to the bootloader's transfer feature, from its
// first command there to the packet answered "complete".
std::vector<std::vector<std::uint8_t>> transferWrites(const std::vector<sim::TrafficEntry>& traffic,
                                                      std::uint8_t featureIndex) {
    std::vector<std::vector<std::uint8_t>> writes;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId != devio::kTargetBootloaderPid || e.bytes.size() <= kStatusByte || e.bytes[2] != featureIndex) {
            continue;
        }
        if (e.direction == sim::TrafficDirection::ToDevice) writes.push_back(e.bytes);
        if (e.direction == sim::TrafficDirection::FromDevice && e.bytes[kStatusByte] == kStatusComplete) break;
    }
    return writes;
}

std::shared_ptr<devio::IHidHandle> openVendorNode(sim::SimHost& host) {
    for (const auto& node : host.enumerate().nodes) {
        auto opened = host.open(node.path);
        if (!opened.ok()) continue;
        auto caps = (*opened.value)->capabilities();
        if (caps.ok() && !caps.collections.empty() && caps.collections.front().usagePage == 0xFF00) {
            return *opened.value;
        }
    }
    return nullptr;
}

// The raw loop: each write, then blocking reads until its answer (same
// feature, function and swid) arrives. nullopt when the device fails to answer.
std::optional<std::chrono::steady_clock::duration> rawTransfer(const std::vector<std::vector<std::uint8_t>>& writes) {
    sim::Scenario scenario;
    scenario.latency = kLatency;
    scenario.startInBootloader = true;
    auto host = std::make_shared<sim::SimHost>(scenario);
    if (!host->waitForProduct(devio::kTargetBootloaderPid, std::chrono::seconds(10))) return std::nullopt;
    const std::shared_ptr<devio::IHidHandle> handle = openVendorNode(*host);
    if (!handle) return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    for (const std::vector<std::uint8_t>& request : writes) {
        if (handle->write(request, std::chrono::milliseconds(1000)).status != devio::HidIoStatus::Ok) return std::nullopt;
        for (;;) {
            const auto read = handle->read(64, std::chrono::milliseconds(1000));
            if (read.status != devio::HidIoStatus::Ok) return std::nullopt;
            if (read.data.size() > kStatusByte && std::equal(request.begin() + 1, request.begin() + 4, read.data.begin() + 1)) {
                break;
            }
        }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    handle->close();
    return took;
}

// When the first line holding text was shown.
std::optional<std::chrono::steady_clock::time_point> lineTime(const std::vector<TimedLines::Line>& lines,
                                                              const std::string& text) {
    for (const TimedLines::Line& line : lines) {
        if (line.text.find(text) != std::string::npos) return line.at;
    }
    return std::nullopt;
}

// What the mouse is asked once it is back in application mode: the writes
// after the bootloader's last report, and the time from the first to the last report of that phase.
struct Comeback {
    unsigned writes = 0;
    std::vector<std::string> requests;  // feature index and function of each write, "0x0b/1"
    std::chrono::steady_clock::duration span{};
};

Comeback comeback(const std::vector<sim::TrafficEntry>& traffic) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        if (traffic[i].productId == devio::kTargetBootloaderPid) last = i;
    }
    Comeback result;
    const sim::TrafficEntry* first = nullptr;
    for (std::size_t i = last + 1; i < traffic.size(); ++i) {
        if (traffic[i].productId != devio::kTargetApplicationPid) continue;
        if (first == nullptr) first = &traffic[i];
        if (traffic[i].direction == sim::TrafficDirection::ToDevice) {
            ++result.writes;
            const std::vector<std::uint8_t>& b = traffic[i].bytes;
            char text[16];
            std::snprintf(text, sizeof text, "0x%02x/%u", b.size() > 2 ? b[2] : 0, b.size() > 3 ? b[3] >> 4 : 0);
            result.requests.emplace_back(text);
        }
        result.span = traffic[i].at - first->at;
    }
    return result;
}

double percentile(std::vector<double> values, unsigned percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() * percent / 100];
}

std::filesystem::path privateFolder() {
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() / ("r88-bench-update-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    // --foreign N: the mouse among N other makers' keyboards, as on a gamer's machine.
    std::size_t foreign = 0;
    if (argc == 3 && std::string(argv[1]) == "--foreign") foreign = std::strtoul(argv[2], nullptr, 10);
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--foreign N]\n", argv[0]);
        return 2;
    }
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    // The dialog traces every packet; a terminal would time its own drawing.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 3;

    sim::Scenario scenario;
    scenario.latency = kLatency;
    auto host = std::make_shared<sim::SimHost>(scenario);
    for (std::size_t i = 0; i < foreign; ++i) host->plug(std::make_shared<bench::ForeignKeyboardModel>(i));
    devio::HidHostSetup::install(host);

    const std::filesystem::path folder = privateFolder();
    devio::platform::SettingsStore settings(folder / "settings");
    r88app::CDevioAccess devio;
    NoCompanion companion;
    const r88app::EmbeddedResourceTable resources;

    r88app::ConsoleFrontEnd::Settings frontEndSettings;
    frontEndSettings.autoPilot = {true, true, std::chrono::seconds(300)};
    TimedLines shownLines;
    std::ostream shown(&shownLines);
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
    devio::HidHostSetup::uninstall();
    host.reset();
    std::filesystem::remove_all(folder);

    using Seconds = std::chrono::duration<double>;
    std::cout << "exit status: " << status << "\n";
    std::cout << "whole run: " << Seconds(whole).count() << " s\n";
    // From the dialog's start to the update being offered: what a user waits for first.
    if (const auto offered = lineTime(shownLines.lines(), kOfferedText)) {
        std::cout << "start -> offered: " << std::chrono::duration<double, std::milli>(*offered - started).count()
                  << " ms with " << foreign << " foreign HID nodes (goal <= 100 ms with 64)\n";
    }
    if (std::getenv("R88_BENCH_SHOW_LINES") != nullptr) {
        for (const TimedLines::Line& line : shownLines.lines()) {
            std::cout << Seconds(line.at - started).count() << " " << line.text << "\n";
        }
    }
    if (status != 0 || !transfer) {
        std::cout << "the update did not complete:\n" << shownLines.text() << complaints.str();
        return 1;
    }
    std::uint8_t featureIndex = 0;
    for (const sim::TrafficEntry& e : traffic) {
        if (e.productId == devio::kTargetBootloaderPid && e.bytes.size() > kStatusByte &&
            e.bytes[kStatusByte] == kStatusComplete) {
            featureIndex = e.bytes[2];
        }
    }
    const std::vector<std::vector<std::uint8_t>> writes = transferWrites(traffic, featureIndex);
    const auto raw = rawTransfer(writes);
    if (!raw) {
        std::cout << "the raw loop did not complete\n";
        return 1;
    }

    const Seconds ideal = kPackets * Seconds(kLatency);
    std::cout << "packets: " << kPackets << " (" << writes.size() << " writes to the transfer feature), simulated round trip: "
              << Seconds(kLatency).count() * 1000 << " ms\n";
    std::cout << "raw time: " << Seconds(*raw).count() << " s\n";
    std::cout << "transfer time: " << Seconds(*transfer).count() << " s (nominal " << ideal.count() << " s)\n";
    const Split split = splitPackets(traffic, featureIndex);
    std::cout << "per packet, us from our write to the device's answer: " << describe(split.wireUs) << "\n";
    std::cout << "per packet, us from the answer to our next write: " << describe(split.hostUs) << "\n";
    std::cout.setf(std::ios::fixed);
    std::cout.precision(1);
    std::cout << "answer -> next write us: median " << percentile(split.hostUs, 50) << ", p99 "
              << percentile(split.hostUs, 99) << "\n";
    std::cout.precision(3);
    const auto startPressed = lineTime(shownLines.lines(), kStartPressedText);
    const auto succeeded = lineTime(shownLines.lines(), kSuccessText);
    if (startPressed && succeeded && *succeeded > *startPressed) {
        const Seconds floor = Seconds(scenario.dfuDelay) + Seconds(*raw) + Seconds(scenario.restartDelay);
        const Seconds endToEnd = *succeeded - *startPressed;
        std::cout << "Start pressed -> success: " << endToEnd.count() << " s (floor " << floor.count() << " s)\n";
        std::cout << "end-to-end efficiency: " << floor / endToEnd << "\n";
    } else {
        std::cout << "end-to-end efficiency: unavailable (Start or success not seen)\n";
    }
    const Comeback back = comeback(traffic);
    std::cout << "after the restart (to the end of the run): " << back.writes << " writes to the mouse in " << Seconds(back.span).count() * 1000
              << " ms\n";
    if (std::getenv("R88_BENCH_SHOW_LINES") != nullptr) {
        std::cout << "  feature index/function of each:";
        for (const std::string& request : back.requests) std::cout << " " << request;
        std::cout << "\n";
    }
    std::cout << "update/raw efficiency: " << Seconds(*raw) / Seconds(*transfer) << "\n";
    return 0;
}
