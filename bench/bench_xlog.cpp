// Caller cost of one log-file record: xLog through xLogPrint (file output
// only) beside an asynchronous file logger, same message and arguments.
// The last line printed is the ratio xlog/other, 1 and 2 logging threads.

#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"
#include "devio/platform/SettingsStore.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> g_async;
std::atomic<int> g_counter{0};
std::atomic<std::int64_t> g_xlogCalls{0};

void BM_xlog(benchmark::State& state) {
    int i = g_counter.fetch_add(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            devio::xLogPrint("Bench", 2, "devio::Bench::run", "record %d value %s %.3f", i++, "text", 3.5));
    }
    g_xlogCalls.fetch_add(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_xlog)->Threads(1)->Threads(2);

void BM_spdlog_async(benchmark::State& state) {
    int i = g_counter.fetch_add(1);
    for (auto _ : state) {
        g_async->info("record {} value {} {:.3f}", i++, "text", 3.5);
    }
}
BENCHMARK(BM_spdlog_async)->Threads(1)->Threads(2);

// Keeps the real time per call of each run for the closing ratio line. With
// --benchmark_repetitions the median is kept: a shared machine makes single runs noisy.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                perCall[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perCall;
};

fs::path freshFolder() {
    std::random_device random;
    for (;;) {
        std::ostringstream name;
        name << "bench-xlog-" << std::hex << random() << random();
        const fs::path path = fs::temp_directory_path() / name.str();
        if (fs::create_directory(path)) return path;
    }
}

struct FileCounts {
    std::size_t records = 0;  // the benchmark's own
    std::size_t reports = 0;
    std::size_t lost = 0;  // as the reports say
};

FileCounts countRecords(const fs::path& folder) {
    static const std::string kReport = "xLog overrun detected by reader, lost ";
    FileCounts counts;
    if (!fs::exists(folder)) return counts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            counts.records += line.find("\tBench::run record ") != std::string::npos;
            const auto report = line.find(kReport);
            if (report == std::string::npos) continue;
            ++counts.reports;
            counts.lost += std::strtoull(line.c_str() + report + kReport.size(), nullptr, 10);
        }
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything goes to a fresh folder: settings, xLog's files, the other logger's file.
    const fs::path root = freshFolder();
    const fs::path config = root / "config";
    const fs::path tmp = root / "tmp";
    fs::create_directories(tmp);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    {
        devio::platform::SettingsStore store(config / "brisvale" / "settings");
        auto key = store.create("SOFTWARE\\Brisvale\\xLog\\devio\\" +
                                fs::read_symlink("/proc/self/exe").filename().string());
        if (!key || !key->writeDword("loggingoutput", 4) || !key->writeDword("logginglevel", 2)) {
            std::fprintf(stderr, "cannot write the xLog settings under %s\n", config.c_str());
            return 1;
        }
    }
    RecordingReporter reporter;
    std::size_t otherDropped = 0;
    {
        // As in the application: leaving it writes what xLog still holds and reports every loss.
        devio::Vs2003SingletonThreadCleanup::Guard cleanup;
        devio::xLogInit();  // configuration and run header outside the timings

        // Large queue; a full queue overwrites its oldest message, so callers never block.
        spdlog::init_thread_pool(1 << 20, 1);
        g_async = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>(
            "bench", (root / "other.log").string());

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();

        otherDropped = spdlog::thread_pool()->overrun_counter();
        g_async.reset();
        spdlog::shutdown();
    }
    const FileCounts counts = countRecords(tmp / "xlog_brisvale");
    // Every call is either in the file or counted in a report.
    std::printf("xlog calls: %lld, records in its file: %zu, overrun reports: %zu, lost: %zu; "
                "other logger's overwritten messages: %zu\n",
                static_cast<long long>(g_xlogCalls.load()), counts.records, counts.reports, counts.lost,
                otherDropped);
    std::error_code ignored;
    fs::remove_all(root, ignored);

    const auto ratio = [&](const char* threads) {
        const double xlog = reporter.perCall["BM_xlog/threads:" + std::string(threads)];
        const double other = reporter.perCall["BM_spdlog_async/threads:" + std::string(threads)];
        return other > 0 ? xlog / other : 0.0;
    };
    std::printf("xlog/spdlog caller-cost ratio: %.2f %.2f\n", ratio("1"), ratio("2"));
    return 0;
}
