// xLog through xLogPrint (file output only) beside an asynchronous file
// logger, same message and arguments, under two loads:
//   sustained: each thread offers 100,000 records/s, paced in bursts of 100
//     every millisecond, for one second. Both loggers must keep every record;
//     the figure is the caller's cost per record.
//   saturation: each thread logs as fast as it can for one second; the
//     figure is the records that reached the file per second, counted from
//     the first call until the logger has written its last record.
// A logger that drops records is not fast: records lost are counted from the
// file itself (calls made minus records found).
//
// Each (logger, threads, load) runs in a child process of its own (xLog is
// one per process and cannot be restarted), started with --child. Run by
// hand: build-*/bench/bench_xlog. The last line:
//   xlog/spdlog caller-cost ratio: <1t> <2t>; delivered ratio at saturation: <1t> <2t>; lost at sustained rate: <n>

#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/log/xLog.h"
#include "devio/platform/SettingsStore.h"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPerBurst = 100;                  // records per burst at the sustained rate
constexpr std::chrono::microseconds kBurstEvery{1000};  // 100 per ms: 100,000 records/s per thread
constexpr std::chrono::seconds kRunFor{1};

enum class Load { Sustained, Saturation };

struct ThreadTally {
    std::uint64_t calls = 0;
    Clock::duration inCalls{};  // time spent inside the logging call
};

struct Result {
    std::uint64_t calls = 0;
    double callerNs = 0;         // mean per call
    std::uint64_t delivered = 0;  // records found in the file
    double seconds = 0;          // first call until the logger wrote its last record
    double offeredPerSecond = 0;  // calls per second of the callers' own run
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

std::atomic<int> g_counter{0};

// One logging call of each logger: the same text, the same arguments.
struct XlogCall {
    static void log(int i) { devio::xLogPrint("Bench", 2, "devio::Bench::run", "record %d value %s %.3f", i, "text", 3.5); }
};
std::shared_ptr<spdlog::logger> g_async;
struct SpdlogCall {
    static void log(int i) { g_async->info("record {} value {} {:.3f}", i, "text", 3.5); }
};

template <class Call>
ThreadTally sustained(Clock::time_point start) {
    ThreadTally tally;
    int i = g_counter.fetch_add(1) << 24;
    const auto end = start + kRunFor;
    for (auto due = start; due < end; due += kBurstEvery) {
        std::this_thread::sleep_until(due);
        const auto before = Clock::now();
        for (int k = 0; k < kPerBurst; ++k) Call::log(i++);
        tally.inCalls += Clock::now() - before;
        tally.calls += kPerBurst;
    }
    return tally;
}

template <class Call>
ThreadTally saturation(Clock::time_point start) {
    ThreadTally tally;
    int i = g_counter.fetch_add(1) << 24;
    const auto end = start + kRunFor;
    auto now = Clock::now();
    while (now < end) {
        for (int k = 0; k < 64; ++k) Call::log(i++);
        tally.calls += 64;
        now = Clock::now();
    }
    tally.inCalls = now - start;
    return tally;
}

template <class Call>
std::vector<ThreadTally> runThreads(int threads, Load load, Clock::time_point& started) {
    std::vector<ThreadTally> tallies(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    started = Clock::now() + std::chrono::milliseconds(20);  // every thread is up by then
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t, start = started] {
            std::this_thread::sleep_until(start);
            tallies[static_cast<std::size_t>(t)] =
                load == Load::Sustained ? sustained<Call>(start) : saturation<Call>(start);
        });
    }
    for (std::thread& worker : workers) worker.join();
    return tallies;
}

std::uint64_t countLinesIn(const fs::path& file, const std::string& marker) {
    std::uint64_t count = 0;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) count += line.find(marker) != std::string::npos;
    return count;
}

// In a file, or in every file under a folder.
std::uint64_t countLines(const fs::path& path, const std::string& marker) {
    if (fs::is_regular_file(path)) return countLinesIn(path, marker);
    std::uint64_t count = 0;
    if (!fs::is_directory(path)) return count;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) count += countLinesIn(entry.path(), marker);
    }
    return count;
}

Result summarise(const std::vector<ThreadTally>& tallies, Clock::time_point started, Clock::time_point written,
                 std::uint64_t delivered) {
    Result result;
    Clock::duration inCalls{};
    for (const ThreadTally& tally : tallies) {
        result.calls += tally.calls;
        inCalls += tally.inCalls;
    }
    result.callerNs = result.calls == 0 ? 0 : std::chrono::duration<double, std::nano>(inCalls).count() /
                                                  static_cast<double>(result.calls);
    result.delivered = delivered;
    result.seconds = std::chrono::duration<double>(written - started).count();
    result.offeredPerSecond =
        static_cast<double>(result.calls) / std::chrono::duration<double>(kRunFor).count();
    return result;
}

// ---- child: one logger, one thread count, one load ----

Result runXlog(const fs::path& root, int threads, Load load) {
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
            std::exit(1);
        }
    }
    Clock::time_point started;
    std::vector<ThreadTally> tallies;
    {
        // As in the application: leaving it writes what xLog still holds and reports every loss.
        devio::Vs2003SingletonThreadCleanup::Guard cleanup;
        devio::xLogInit();  // configuration and run header outside the timings
        tallies = runThreads<XlogCall>(threads, load, started);
    }
    const auto written = Clock::now();
    return summarise(tallies, started, written, countLines(tmp / "xlog_brisvale", "\tBench::run record "));
}

Result runSpdlog(const fs::path& root, int threads, Load load) {
    // Large queue; a full queue overwrites its oldest message, so callers never block.
    spdlog::init_thread_pool(1 << 20, 1);
    g_async = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>("bench", (root / "other.log").string());
    Clock::time_point started;
    const std::vector<ThreadTally> tallies = runThreads<SpdlogCall>(threads, load, started);
    g_async.reset();
    spdlog::shutdown();  // the pool's thread writes what is queued, then ends
    const auto written = Clock::now();
    return summarise(tallies, started, written, countLines(root / "other.log", "record "));
}

int child(const std::string& logger, int threads, Load load, const std::string& out) {
    const fs::path root = freshFolder();
    const Result result = logger == "xlog" ? runXlog(root, threads, load) : runSpdlog(root, threads, load);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::ofstream file(out);
    file << result.calls << ' ' << result.callerNs << ' ' << result.delivered << ' ' << result.seconds << ' '
         << result.offeredPerSecond << '\n';
    return file ? 0 : 1;
}

// ---- parent ----

bool runChild(const std::string& logger, int threads, Load load, Result& result) {
    const fs::path out = fs::temp_directory_path() / ("bench-xlog-result-" + std::to_string(std::random_device{}()));
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --child " + logger + " " +
                                std::to_string(threads) + " " + (load == Load::Sustained ? "sustained" : "saturation") +
                                " '" + out.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    const bool read = static_cast<bool>(in >> result.calls >> result.callerNs >> result.delivered >> result.seconds >>
                                        result.offeredPerSecond);
    std::error_code ignored;
    fs::remove(out, ignored);
    return status == 0 && read;
}

std::uint64_t lost(const Result& r) { return r.calls > r.delivered ? r.calls - r.delivered : 0; }
double deliveredPerSecond(const Result& r) { return r.seconds > 0 ? static_cast<double>(r.delivered) / r.seconds : 0; }

void print(const char* logger, int threads, const char* load, const Result& r) {
    std::printf("%-6s %dt %-10s calls %9llu (%9.0f/s offered), caller ns/record %7.1f, in file %9llu, "
                "delivered/s %9.0f (%.3f s to write), lost %llu\n",
                logger, threads, load, static_cast<unsigned long long>(r.calls), r.offeredPerSecond, r.callerNs,
                static_cast<unsigned long long>(r.delivered), deliveredPerSecond(r), r.seconds,
                static_cast<unsigned long long>(lost(r)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child") {
        const Load load = std::string(argv[4]) == "sustained" ? Load::Sustained : Load::Saturation;
        return child(argv[2], std::atoi(argv[3]), load, argv[5]);
    }
    double costRatio[2] = {0, 0};
    double deliveredRatio[2] = {0, 0};
    std::uint64_t lostSustained = 0;
    for (const Load load : {Load::Sustained, Load::Saturation}) {
        const char* loadName = load == Load::Sustained ? "sustained" : "saturation";
        for (int threads = 1; threads <= 2; ++threads) {
            Result xlog;
            Result other;
            if (!runChild("xlog", threads, load, xlog) || !runChild("spdlog", threads, load, other)) {
                std::printf("a child run failed (%s, %d threads)\n", loadName, threads);
                return 1;
            }
            print("xlog", threads, loadName, xlog);
            print("spdlog", threads, loadName, other);
            const std::size_t t = static_cast<std::size_t>(threads - 1);
            if (load == Load::Sustained) {
                costRatio[t] = other.callerNs > 0 ? xlog.callerNs / other.callerNs : 0;
                lostSustained += lost(xlog) + lost(other);
            } else {
                const double otherRate = deliveredPerSecond(other);
                deliveredRatio[t] = otherRate > 0 ? deliveredPerSecond(xlog) / otherRate : 0;
            }
        }
    }
    std::printf("xlog/spdlog caller-cost ratio: %.2f %.2f; delivered ratio at saturation: %.2f %.2f; "
                "lost at sustained rate: %llu\n",
                costRatio[0], costRatio[1], deliveredRatio[0], deliveredRatio[1],
                static_cast<unsigned long long>(lostSustained));
    return 0;
}
