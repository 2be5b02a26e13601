// Caller cost of one log-file record: xLog through xLogPrint (file output
// only) beside an asynchronous file logger, same message and arguments.
// The last line printed is the ratio xlog/other, 1 and 2 logging threads.

#include "devio/log/xLog.h"
#include "devio/platform/SettingsStore.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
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

void BM_xlog(benchmark::State& state) {
    int i = g_counter.fetch_add(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            devio::xLogPrint("Bench", 2, "devio::Bench::run", "record %d value %s %.3f", i++, "text", 3.5));
    }
}
BENCHMARK(BM_xlog)->Threads(1)->Threads(2);

void BM_spdlog_async(benchmark::State& state) {
    int i = g_counter.fetch_add(1);
    for (auto _ : state) {
        g_async->info("record {} value {} {:.3f}", i++, "text", 3.5);
    }
}
BENCHMARK(BM_spdlog_async)->Threads(1)->Threads(2);

// Keeps the real time per call of each run for the closing ratio line.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) perCall[run.benchmark_name()] = run.GetAdjustedRealTime();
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

std::size_t countLines(const fs::path& folder, const std::string& needle) {
    std::size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
    }
    return n;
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
    devio::xLogInit();  // configuration and run header outside the timings

    // Large queue; a full queue overwrites its oldest message, so callers never block.
    spdlog::init_thread_pool(1 << 20, 1);
    g_async = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>("bench",
                                                                          (root / "other.log").string());

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::size_t otherDropped = spdlog::thread_pool()->overrun_counter();
    g_async.reset();
    spdlog::shutdown();
    std::printf("xlog overrun reports in its file: %zu; other logger's overwritten messages: %zu\n",
                countLines(tmp / "xlog_brisvale", "xLog overrun detected"), otherDropped);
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
