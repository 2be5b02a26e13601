// Replacing a file whole: concurrent writers of one file and the clean-up of
// temporary files left by writers that died.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devio/platform/AtomicFile.h"
#include "tests/support/TempFolder.h"

namespace devio::test {
namespace {

using platform::AtomicFile;

// Before, a writer's clean-up removed the temporary file another writer was
// still filling, and that writer's rename failed.
TEST(AtomicFileTest, ConcurrentWritersOfOneFileAllSucceed) {
    // Two threads each make 150 writes to the same target, and every write must succeed. Each
    // write's text names its writer and round, for example "writer 1 round 149".
    TempFolder folder;
    const AtomicFile file(folder.path() / "cache.xml");
    constexpr int kWriters = 2;
    constexpr int kEach = 150;
    std::vector<std::thread> writers;
    // Each thread touches only the slot at its own index, so these vectors need no lock while the
    // writers run.
    std::vector<int> failures(kWriters, 0);
    std::vector<std::string> lastProblem(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                std::string problem;
                if (!file.write("writer " + std::to_string(w) + " round " + std::to_string(i), problem)) {
                    ++failures[w];
                    lastProblem[w] = problem;
                }
            }
        });
    }
    for (auto& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << lastProblem[w];
    // The longest text written, "writer 1 round 149", is 18 bytes, well under the 1024-byte cap
    // passed to read.
    const auto contents = file.read(1024);
    ASSERT_EQ(contents.state, AtomicFile::Contents::State::Present);
    // A thread's writes run one after another, so the last rename of all is some writer's final
    // round: kEach - 1, here " round 149".
    EXPECT_TRUE(contents.bytes.ends_with(" round " + std::to_string(kEach - 1))) << contents.bytes;
    std::size_t left = 0;
    // Every entry in the folder is counted. Any temporary file a writer left behind pushes the
    // count above the single cache.xml.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++left;
    EXPECT_EQ(left, 1u) << "no temporary file stays behind";
}

TEST(AtomicFileTest, OnlyADeadWritersTemporaryFileIsRemoved) {
    struct Case {
        const char* name;
        // The clean-up's age line is one minute; the test backdates this file by two minutes to
        // pass it.
        bool old;     // last written over a minute ago
        bool locked;  // a writer still holds it
        bool removed;
    };
    const Case cases[] = {
        {"old and unlocked: its writer died", true, false, true},
        {"old but locked: a slow writer", true, true, false},
        {"fresh: a writer that has not locked it yet", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto target = folder.path() / "values";
        // The file is named after the target with ".tmp-" and a suffix, so it sits beside the
        // target as another writer's temporary would.
        const auto temp = folder.path() / "values.tmp-AbC123";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        if (c.locked) {
            // The exclusive flock on this descriptor lasts until the close below. It stays held
            // across the write, the way it would for a writer still filling the file.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        }
        if (c.old) {
            std::filesystem::last_write_time(temp,
                                             std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
        }
        std::string problem;
        // Writing to the target is what triggers the sweep of sibling temporaries. The write
        // itself must succeed in all three cases.
        ASSERT_TRUE(AtomicFile(target).write("new", problem)) << problem;
        EXPECT_EQ(std::filesystem::exists(temp), !c.removed);
        ::close(fd);
    }
}

}  // namespace
}  // namespace devio::test
