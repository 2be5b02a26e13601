// Several writers at once against the real log thread; run under ThreadSanitizer too.
#include "tests/support/LogBufferFixture.h"

#include <atomic>
#include <ostream>
#include <map>
#include <thread>

namespace devio::test {
namespace {

struct ConcurrencyCase {
    const char* name;
    std::uint32_t entries;
    std::uint32_t text;
    int threads;
    int perThread;
};

// Gives gtest the case name to print in place of the struct's raw bytes.
void PrintTo(const ConcurrencyCase& c, std::ostream* os) { *os << c.name; }

class LogBufferConcurrency : public LogBufferFixture,
                             public ::testing::WithParamInterface<ConcurrencyCase> {};

TEST_P(LogBufferConcurrency, RecordsStayWholeAndInOrder) {
    const auto& c = GetParam();
    make(c.entries, c.text, true);
    // Writers spin on this flag until every thread exists, so their adds overlap as much as
    // possible.
    std::atomic<bool> go{false};
    // accepted[t][i] holds whether add took record i of thread t. Each writer fills only its own
    // row, and the main thread reads it after the joins.
    std::vector<std::vector<bool>> accepted(c.threads, std::vector<bool>(c.perThread));
    std::vector<std::thread> writers;
    for (int t = 0; t < c.threads; ++t) {
        writers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // The padding length is (i * 37 + t) % 200. For example, t = 1 and i = 3 give 112
            // copies of 'b'.
            for (int i = 0; i < c.perThread; ++i) {
                // Varying lengths so that records wrap at different places.
                const std::string message = "w" + std::to_string(t) + " n" + std::to_string(i) + " " +
                                            std::string(static_cast<std::size_t>((i * 37 + t) % 200), 'a' + t);
                accepted[t][i] = add(message, static_cast<std::uint32_t>(100 + t));
            }
        });
    }
    go = true;
    for (auto& w : writers) w.join();
    // Shutdown writes out everything still queued, so messages then sees every accepted record.
    buffer_->shutdown();

    std::vector<int> last(c.threads, -1);
    std::vector<int> seen(c.threads, 0);
    for (const auto& line : messages()) {
        // Skips lines the buffer writes itself, such as the "xLog ..." reports.
        if (line.empty() || line[0] != 'w') continue;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "w%d n%d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < c.threads && i >= 0 && i < c.perThread) << line;
        const std::string expected = "w" + std::to_string(t) + " n" + std::to_string(i) + " " +
                                     std::string(static_cast<std::size_t>((i * 37 + t) % 200), 'a' + t);
        EXPECT_EQ(line, expected);
        // Records of one thread must keep their order, while lines from different threads may
        // interleave.
        EXPECT_GT(i, last[t]) << "out of order: " << line;
        EXPECT_TRUE(accepted[t][i]) << "refused record written: " << line;
        last[t] = i;
        ++seen[t];
    }
    for (int t = 0; t < c.threads; ++t) {
        const int acceptedCount =
            static_cast<int>(std::count(accepted[t].begin(), accepted[t].end(), true));
        // Equal counts mean each accepted record appeared exactly once. A duplicate would also
        // fail the order check.
        EXPECT_EQ(seen[t], acceptedCount) << "thread " << t;
    }
    EXPECT_EQ(buffer_->pendingCount(), 0);
}

// TinyGrowing's 16 entries and 2048 bytes fill almost at once, so writers hit refusals and growth
// while running.
INSTANTIATE_TEST_SUITE_P(Cases, LogBufferConcurrency,
                         ::testing::Values(ConcurrencyCase{"Roomy", 30000, 3000000, 4, 2000},
                                           ConcurrencyCase{"TinyGrowing", 16, 2048, 4, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devio::test
