/*
 * Exercises SettingsStore end to end on real folders. A key path becomes nested private folders
 * under a root, and each folder holds a values file in SettingsFile form plus a "#lock" file that
 * orders writers. The fixture points a store at a root inside a scratch folder and collects
 * warnings into a list, while its helpers rebuild the folder layout so tests can inspect or damage
 * files behind the store's back. Tests cover round-trips, case-insensitive names, hostile key
 * paths, damaged and unreadable files, lock timeouts, stale temp files, concurrent writers in
 * threads and processes, and how the root is chosen from the environment and file ownership.
 */
#include "devio/platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "tests/support/ForkedChild.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "devio/platform/SettingsFile.h"
#include "devio/platform/SettingsFolder.h"
#include "devio/platform/SettingsKeyPath.h"

namespace devio::platform {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
protected:
    // root_ is a settings folder that does not exist yet, so tests can see whether a call creates
    // it; store_ is built from root_, which works because members initialise in declaration order
    // and root_ is declared first.
    SettingsStoreTest() : root_(scratch_.path() / "settings"), store_(root_) {
        // Replaces the default standard-error output, so each test can count and read the
        // warnings.
        store_.setWarningSink([this](const std::string& line) { warnings_.push_back(line); });
    }

    fs::path folderOf(std::string_view keyPath) const {
        // Follows the same folder naming as the store, so the result is where the store keeps that
        // key.
        fs::path folder = root_;
        for (const std::string& name : SettingsKeyPath::folderNames(keyPath)) folder /= name;
        return folder;
    }
    // Asks SettingsFolder for the values file path instead of spelling its name here.
    fs::path valuesFileOf(std::string_view keyPath) const { return SettingsFolder(folderOf(keyPath)).valuesFile(); }

    static std::string contentsOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void replaceFile(const fs::path& file, const std::string& bytes) {
        // Truncates and writes raw bytes directly, bypassing the store's lock, to plant damage.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    devio::test::TempFolder scratch_;
    fs::path root_;
    SettingsStore store_;
    std::vector<std::string> warnings_;
};

TEST_F(SettingsStoreTest, DwordsRoundTrip) {
    auto key = store_.create("Software\\Brisvale\\Test");
    ASSERT_TRUE(key.has_value());
    // Both ends of the 32-bit range and both sides of the sign bit.
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(key->writeDword("NumRetries", value));
        EXPECT_EQ(key->readDword("NumRetries"), value);
    }
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SettingsStoreTest, StringsWithAwkwardBytesRoundTrip) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::vector<std::string> values = {
        "",
        "C:\\Program Files\\Pavix\\Pavix.exe",
        std::string("with terminating null\0", 22),
        "tab\there\nnewline\r\nend",
        "\"%41\" 100% end %",
        "\xc3\xa9t\xc3\xa9 \xff\xfe",
        everyByte,
        std::string(100000, 'z'),
    };
    auto key = store_.create("Strings");
    ASSERT_TRUE(key.has_value());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The value names also carry a tab, a newline, "%" and a quote, which the values file has
        // to escape.
        ASSERT_TRUE(key->writeString("value " + std::to_string(i) + "\t\n%\"", values[i]));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(key->readString("value " + std::to_string(i) + "\t\n%\""), values[i]) << i;
    }
}

TEST_F(SettingsStoreTest, KeysAndValueNamesIgnoreCaseAndKeepSpelling) {
    // The key is reopened with its case changed at every level. The file keeps the first spelling
    // "NumRetries" even after a write as "NUMRETRIES".
    ASSERT_TRUE(store_.create("Software\\Brisvale\\R88VANTA Firmware Update v7")->writeDword("NumRetries", 5));
    auto again = store_.open("SOFTWARE\\brisvale\\r88vanta firmware UPDATE V7");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->readDword("numretries"), 5u);
    ASSERT_TRUE(again->writeDword("NUMRETRIES", 6));
    EXPECT_EQ(again->readDword("NumRetries"), 6u);

    const auto file = SettingsFile::parse(contentsOf(valuesFileOf("software\\brisvale\\r88vanta firmware update v7")));
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->values().size(), 1u);
    EXPECT_EQ(file->values()[0].name, "NumRetries");
}

// A value has one type at a time: reading it as the other type returns nullopt, and writing the
// other type replaces it under its first spelling.
TEST_F(SettingsStoreTest, ValueOfOtherTypeReadsAsMissing) {
    auto key = store_.create("Types");
    ASSERT_TRUE(key->writeString("Path", "/usr/bin/x"));
    EXPECT_EQ(key->readDword("Path"), std::nullopt);
    ASSERT_TRUE(key->writeDword("path", 9));
    EXPECT_EQ(key->readString("Path"), std::nullopt);
    EXPECT_EQ(key->readDword("PATH"), 9u);
}

TEST_F(SettingsStoreTest, MissingKeysAndValues) {
    EXPECT_FALSE(store_.open("Software").has_value()) << "the root does not even exist yet";
    EXPECT_FALSE(fs::exists(root_)) << "open must not create anything";
    // Only create brings the root and the key's folders into existence.
    auto key = store_.create("Software\\Brisvale");
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(store_.open("Software\\Other").has_value());
    EXPECT_FALSE(store_.open("Software\\Brisvale\\Deeper").has_value());
    EXPECT_EQ(key->readDword("Nothing"), std::nullopt);
    EXPECT_EQ(key->readString("Nothing"), std::nullopt);
    EXPECT_TRUE(warnings_.empty()) << "a missing file is not a problem";
}

TEST_F(SettingsStoreTest, CreateMakesNestedPrivateFolders) {
    // The trailing backslash adds no empty level; the key is three folders deep and every level
    // opens in any case.
    auto key = store_.create("A\\B\\C\\");
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->writeDword("v", 1));
    for (const char* path : {"A", "a\\b", "A\\B\\C"}) EXPECT_TRUE(store_.open(path).has_value()) << path;
    EXPECT_EQ(store_.open("a\\B\\c")->readDword("V"), 1u);

    // The root, every key level and the values file must carry no group or other permission bits.
    const auto groupOrOthers = fs::perms::group_all | fs::perms::others_all;
    for (const fs::path& path : {root_, folderOf("A"), folderOf("A\\B"), folderOf("A\\B\\C")}) {
        EXPECT_EQ(fs::status(path).permissions() & groupOrOthers, fs::perms::none) << path;
    }
    EXPECT_EQ(fs::status(valuesFileOf("A\\B\\C")).permissions() & groupOrOthers, fs::perms::none);
    EXPECT_TRUE(store_.create("A\\B").has_value()) << "creating an existing key opens it";
}

TEST_F(SettingsStoreTest, CreateFailsWhereAFileBlocksTheWay) {
    ASSERT_TRUE(store_.create("Blocked").has_value());
    // A plain file where the next folder should go makes create fail, with exactly one warning.
    replaceFile(folderOf("Blocked") / "inner", "not a folder");
    EXPECT_FALSE(store_.create("Blocked\\Inner").has_value());
    EXPECT_EQ(warnings_.size(), 1u);
}

// Each path writes its own index into "which". Reading the indexes back proves that no two paths
// share a folder. The scratch folder must then hold only the root and the still-empty outside
// folder, so nothing was written beside or above the root. The 600-dot path is a long name rather
// than "..".
TEST_F(SettingsStoreTest, HostileKeyPathsStayInsideTheRootAndApart) {
    const std::vector<std::string> paths = {
        "..", "..\\..\\escape", "a/../../b", "/etc/passwd", ".\\.", "\\..\\x", "#values", "#lock", "%2e%2e",
        std::string("nul\0byte", 8), std::string(600, '.'),
    };
    const fs::path outside = scratch_.path() / "outside";
    ASSERT_TRUE(fs::create_directory(outside));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto key = store_.create(paths[i]);
        ASSERT_TRUE(key.has_value()) << i;
        ASSERT_TRUE(key->writeDword("which", static_cast<std::uint32_t>(i))) << i;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(store_.open(paths[i])->readDword("which"), i) << "keys must not share a folder: " << i;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
        EXPECT_TRUE(entry.path() == root_ || entry.path() == outside) << entry.path();
    }
}

struct Damage {
    const char* label;
    std::string bytes;
};

// A sound two-value file that the damage cases cut short or alter.
std::string validFileWithA() {
    SettingsFile file;
    file.setDword("A", 1);
    file.setString("B", "text");
    return file.serialise();
}

class SettingsStoreDamaged : public SettingsStoreTest, public ::testing::WithParamInterface<Damage> {};

// Damage is reported once per damaged file rather than per read: three reads across two handles
// yield one single-line warning naming the values file. The next write starts from empty instead
// of the damaged values, moves the damaged bytes to "#values.damaged" and warns again. A later
// write over the now sound file leaves that copy alone.
TEST_P(SettingsStoreDamaged, ReadsAsMissingWarnsOnceAndIsKeptAsideByTheNextWrite) {
    auto key = store_.create("Damaged");
    ASSERT_TRUE(key.has_value());
    replaceFile(valuesFileOf("Damaged"), GetParam().bytes);

    EXPECT_EQ(key->readDword("A"), std::nullopt);
    EXPECT_EQ(key->readString("B"), std::nullopt);
    EXPECT_EQ(store_.open("DAMAGED")->readDword("a"), std::nullopt);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_THAT(warnings_[0], ::testing::HasSubstr("#values"));
    EXPECT_EQ(warnings_[0].find('\n'), std::string::npos) << "one line";

    ASSERT_TRUE(key->writeDword("C", 3));
    EXPECT_EQ(key->readDword("C"), 3u);
    EXPECT_EQ(key->readDword("A"), std::nullopt) << "nothing of the damaged file is read as values";
    const auto file = SettingsFile::parse(contentsOf(valuesFileOf("Damaged")));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->values().size(), 1u);
    EXPECT_EQ(contentsOf(folderOf("Damaged") / "#values.damaged"), GetParam().bytes)
        << "the damaged bytes are kept for a person to recover";
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_THAT(warnings_[1], ::testing::HasSubstr("#values.damaged"));

    ASSERT_TRUE(key->writeDword("D", 4));
    EXPECT_EQ(contentsOf(folderOf("Damaged") / "#values.damaged"), GetParam().bytes)
        << "a sound file is not set aside";
    EXPECT_EQ(key->readDword("C"), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreDamaged,
                         ::testing::Values(Damage{"Empty", ""},
                                           Damage{"Truncated", validFileWithA().substr(0, validFileWithA().size() / 2)},
                                           Damage{"LostEndLine", validFileWithA().substr(0, validFileWithA().rfind("end"))},
                                           Damage{"OneByteChanged", [] {
                                                      std::string bytes = validFileWithA();
                                                      // "Text" keeps the file well formed, so only the
                                                      // checksum reveals the change.
                                                      bytes[bytes.find("text")] = 'T';
                                                      return bytes;
                                                  }()},
                                           Damage{"BinaryGarbage", std::string("\0\x01\xff\xfe\x80garbage\0\n\n", 14)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsStoreTest, ChangedDamageIsReportedAgain) {
    auto key = store_.create("Damaged");
    // The file is removed before different garbage is written, making the second damaged file a
    // new one, which must be reported again.
    replaceFile(valuesFileOf("Damaged"), "garbage one");
    EXPECT_EQ(key->readDword("A"), std::nullopt);
    fs::remove(valuesFileOf("Damaged"));
    replaceFile(valuesFileOf("Damaged"), "garbage number two");
    EXPECT_EQ(key->readDword("A"), std::nullopt);
    EXPECT_EQ(warnings_.size(), 2u);
}

TEST_F(SettingsStoreTest, UnreadableValuesFileReadsAsMissingAndWriteReportsFailure) {
    auto key = store_.create("Unreadable");
    // A directory in place of the values file cannot be read; two reads warn only once, and the
    // later write fails with a second warning that says it cannot write.
    ASSERT_TRUE(fs::create_directory(valuesFileOf("Unreadable")));
    EXPECT_EQ(key->readDword("A"), std::nullopt);
    EXPECT_EQ(key->readDword("A"), std::nullopt);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_FALSE(key->writeDword("A", 1)) << "a folder cannot be replaced by a file";
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_THAT(warnings_[1], ::testing::HasSubstr("cannot write"));
}

TEST_F(SettingsStoreTest, WriteToAKeyRemovedMeanwhileFails) {
    auto key = store_.create("Gone");
    // Deleting the key's folder after it was opened makes the write fail with one warning instead
    // of recreating the folders.
    fs::remove_all(folderOf("Gone"));
    EXPECT_FALSE(key->writeDword("A", 1));
    EXPECT_EQ(warnings_.size(), 1u);
    EXPECT_FALSE(fs::exists(folderOf("Gone"))) << "a write must not bring a deleted key back";
}

// Another program that holds the key's lock (stuck, or on purpose) delays a
// write by a bounded time and then makes it fail with a reason, never hangs it.
TEST_F(SettingsStoreTest, AHeldLockEndsTheWaitWithAClearError) {
    ASSERT_TRUE(store_.create("Held"));
    const fs::path lockFile = folderOf("Held") / "#lock";
    // A separate open file description holds an exclusive flock on the key's lock, as another
    // program would; flock locks belong to the open file description, so the store's own open
    // conflicts with it even inside this process.
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // A 30 ms lock wait keeps the test short; update must wait at least that long, fail with a
    // reason naming the lock file, and leave no values file behind.
    const SettingsFolder folder(folderOf("Held"), std::chrono::milliseconds(30));
    const auto change = [](const SettingsFolder::Contents&) { return std::string("x"); };
    std::string problem;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(folder.update(change, problem));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_THAT(problem, ::testing::HasSubstr(lockFile.string() + " is held by another program"));
    EXPECT_FALSE(fs::exists(folder.valuesFile()));

    ::close(holder);
    // Closing the holder's descriptor released its lock, so the same update now succeeds.
    problem.clear();
    EXPECT_TRUE(folder.update(change, problem)) << problem;
}

TEST_F(SettingsStoreTest, StaleTempFilesOfDeadWritersAreRemoved) {
    auto key = store_.create("Temps");
    // A leftover named like a writer's temp file, lying next to the values file.
    const fs::path stale = valuesFileOf("Temps").string() + ".tmp-abc123";
    replaceFile(stale, "half written");
    // A minute old and unlocked: its writer is gone (a fresh one may be another writer's).
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    // Any write sweeps such old, unlocked leftovers; the count below shows that not even this
    // write's own temp file remains.
    ASSERT_TRUE(key->writeDword("A", 1));
    EXPECT_FALSE(fs::exists(stale));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folderOf("Temps"))) ++entries;
    EXPECT_EQ(entries, 2u) << "values file and lock file only";
}

TEST_F(SettingsStoreTest, DefaultSinkWritesOneLineToStandardError) {
    // A store with no sink set prints each warning to standard error as exactly one
    // newline-terminated line.
    SettingsStore quiet(root_);
    auto key = quiet.create("Damaged");
    replaceFile(valuesFileOf("Damaged"), "garbage");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(key->readDword("A"), std::nullopt);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(output, ::testing::HasSubstr("#values"));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

// Each writer adds its own values; a lost update would drop some of the other's.
bool writeMany(const fs::path& root, const std::string& prefix, int count) {
    // Each call builds its own store and opens, rather than creates, the key, so the caller must
    // create "Shared" first. It returns false on the first failed write, or if the key cannot be
    // opened. Every write rewrites the values file, so without the lock one writer could drop
    // values the other just added.
    SettingsStore store(root);
    auto key = store.open("Shared");
    for (int i = 0; key && i < count; ++i) {
        if (!key->writeDword(prefix + std::to_string(i), static_cast<std::uint32_t>(i))) return false;
        if (!key->writeString(prefix + "last", std::to_string(i))) return false;
    }
    return key.has_value();
}

void expectAllPresent(SettingsStore& store, const std::vector<std::string>& prefixes, int count) {
    // The lowercase "shared" names the same key as "Shared". Each prefix must have all its dwords,
    // and its "last" string must hold the final index, count - 1.
    auto key = store.open("shared");
    ASSERT_TRUE(key.has_value());
    for (const std::string& prefix : prefixes) {
        for (int i = 0; i < count; ++i) EXPECT_EQ(key->readDword(prefix + std::to_string(i)), i) << prefix << i;
        EXPECT_EQ(key->readString(prefix + "last"), std::to_string(count - 1));
    }
}

TEST_F(SettingsStoreTest, WritersInTwoProcessesLoseNoUpdate) {
    constexpr int kCount = 60;
    ASSERT_TRUE(store_.create("Shared").has_value());
    // Each forked child writes through its own store and exits 0 only if every write succeeded.
    test::ForkedChild first([&] { return writeMany(root_, "first-", kCount) ? 0 : 1; });
    test::ForkedChild second([&] { return writeMany(root_, "second-", kCount) ? 0 : 1; });
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    expectAllPresent(store_, {"first-", "second-"}, kCount);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SettingsStoreTest, WritersOnTwoThreadsLoseNoUpdate) {
    constexpr int kCount = 40;
    ASSERT_TRUE(store_.create("Shared").has_value());
    // Separate SettingsStore objects in one process must also exclude each other's writes.
    std::thread first([&] { EXPECT_TRUE(writeMany(root_, "a-", kCount)); });
    std::thread second([&] { EXPECT_TRUE(writeMany(root_, "b-", kCount)); });
    first.join();
    second.join();
    expectAllPresent(store_, {"a-", "b-"}, kCount);
}

// Like updaters started together, each counting its launch: none may be lost.
TEST_F(SettingsStoreTest, ConcurrentIncrementsAllCount) {
    constexpr int kProcesses = 3;
    constexpr int kEach = 30;
    ASSERT_TRUE(store_.create("Counter").has_value());
    // An unrelated value that every increment has to carry over unchanged.
    ASSERT_TRUE(store_.open("Counter")->writeString("other", "kept"));
    const auto incrementMany = [&] {
        SettingsStore store(root_);
        auto key = store.open("Counter");
        for (int i = 0; i < kEach; ++i) {
            if (!key || !key->incrementDword("Count")) return 1;
        }
        return 0;
    };
    std::vector<std::unique_ptr<test::ForkedChild>> children;
    // The parent runs the same loop after forking, so four writers of 30 increments each give (3 +
    // 1) × 30 = 120.
    for (int i = 0; i < kProcesses; ++i) children.push_back(std::make_unique<test::ForkedChild>(incrementMany));
    EXPECT_EQ(incrementMany(), 0);
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
    auto key = store_.open("Counter");
    EXPECT_EQ(key->readDword("Count"), static_cast<std::uint32_t>((kProcesses + 1) * kEach));
    EXPECT_EQ(key->readString("other"), "kept");
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SettingsStoreTest, IncrementCountsFromZeroOverAMissingOrStringValue) {
    auto key = store_.create("Counter");
    // incrementDword returns the new value and treats a missing value or a string as 0, so the
    // string "7" becomes the dword 1.
    EXPECT_EQ(key->incrementDword("Count"), 1u);
    EXPECT_EQ(key->incrementDword("Count"), 2u);
    ASSERT_TRUE(key->writeString("Text", "7"));
    EXPECT_EQ(key->incrementDword("text"), 1u) << "a string is not a count";
    EXPECT_EQ(key->readDword("Text"), 1u);
}

struct RootCase {
    const char* label;
    const char* xdgConfigHome;  // nullptr: unset
    const char* home;
    const char* expected;
};

class SettingsStoreRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(SettingsStoreRoot, FollowsTheEnvironment) {
    // The cases show that an absolute, non-empty XDG_CONFIG_HOME wins; an empty or relative one
    // falls back to HOME's .config.
    const devio::test::ScopedEnvironment config("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    const devio::test::ScopedEnvironment home("HOME", GetParam().home);
    EXPECT_EQ(SettingsStore::defaultRoot(), fs::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreRoot,
    ::testing::Values(RootCase{"XdgWins", "/xdg", "/home/u", "/xdg/brisvale/settings"},
                      RootCase{"HomeFallback", nullptr, "/home/u", "/home/u/.config/brisvale/settings"},
                      RootCase{"EmptyXdgIgnored", "", "/home/u", "/home/u/.config/brisvale/settings"},
                      RootCase{"RelativeXdgIgnored", "rel/dir", "/home/u", "/home/u/.config/brisvale/settings"}),
    [](const auto& info) { return std::string(info.param.label); });

// Feeds defaultRootFor a user id, an environment lookup, the account database's home and a trust
// test, so every branch runs without touching the real environment or needing root.
struct RootForCase {
    const char* name;
    std::uint32_t user;
    std::map<std::string, std::string> env;
    const char* accountHome;  // "" when the account database has none
    std::vector<std::string> untrusted;  // folders (and all below them) another user controls
    const char* expected;  // "" = no store
};

// Root may carry the invoking person's environment: their folders must not
// become root's store. Everyone else keeps what the environment says.
TEST(SettingsStoreRootFor, RootTakesOnlyFoldersNoOtherUserControls) {
    constexpr std::uint32_t kRoot = 0;
    constexpr std::uint32_t kAnn = 1000;
    const std::vector<std::string> everything{"/"};
    // For a non-root user, trust is never consulted: even with everything untrusted,
    // XDG_CONFIG_HOME or an absolute HOME is used, and a relative HOME gives way to the account
    // home. Root takes XDG_CONFIG_HOME only when the whole path down to the store is trusted, e.g.
    // /srv/conf fails once /srv/conf/brisvale is another user's. Otherwise root uses its account
    // home, even over a trusted HOME, and gets no store when that home is untrusted or missing.
    const RootForCase cases[] = {
        {"a user: XDG_CONFIG_HOME, trust not asked", kAnn, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/ann"}},
         "/home/acct", everything, "/xdg/brisvale/settings"},
        {"a user: HOME", kAnn, {{"HOME", "/home/ann"}}, "/home/acct", everything,
         "/home/ann/.config/brisvale/settings"},
        {"a user: relative HOME, the account's home", kAnn, {{"HOME", "home/ann"}}, "/home/acct", everything,
         "/home/acct/.config/brisvale/settings"},
        {"a user without any home", kAnn, {}, "", {}, ""},
        {"root: its own environment", kRoot, {{"HOME", "/root"}}, "/root", {"/home/ann"},
         "/root/.config/brisvale/settings"},
        {"root: a trusted XDG_CONFIG_HOME", kRoot, {{"XDG_CONFIG_HOME", "/srv/conf"}, {"HOME", "/root"}}, "/root",
         {"/home/ann"}, "/srv/conf/brisvale/settings"},
        {"root: a person's XDG_CONFIG_HOME", kRoot,
         {{"XDG_CONFIG_HOME", "/home/ann/.config"}, {"HOME", "/home/ann"}}, "/root", {"/home/ann"},
         "/root/.config/brisvale/settings"},
        {"root: a person's HOME", kRoot, {{"HOME", "/home/ann"}}, "/root", {"/home/ann"},
         "/root/.config/brisvale/settings"},
        {"root: a person's folder inside a trusted one", kRoot, {{"XDG_CONFIG_HOME", "/srv/conf"}}, "/root",
         {"/srv/conf/brisvale"}, "/root/.config/brisvale/settings"},
        {"root: an untrusted XDG_CONFIG_HOME is not traded for HOME", kRoot,
         {{"XDG_CONFIG_HOME", "/home/ann/.config"}, {"HOME", "/srv/home"}}, "/root", {"/home/ann"},
         "/root/.config/brisvale/settings"},
        {"root: its account's home untrusted too", kRoot, {{"HOME", "/home/ann"}}, "/root", everything, ""},
        {"root: no account home", kRoot, {{"HOME", "/home/ann"}}, "", {"/home/ann"}, ""},
    };
    for (const RootForCase& c : cases) {
        const auto env = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        // A path is trusted unless some listed folder is a component-wise prefix of it, e.g.
        // /home/ann covers /home/ann/.config but not /home/annex.
        const auto trusted = [&c](const fs::path& path) {
            return std::none_of(c.untrusted.begin(), c.untrusted.end(), [&path](const fs::path& folder) {
                return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
            });
        };
        EXPECT_EQ(SettingsStore::defaultRootFor(c.user, env, c.accountHome, trusted), fs::path(c.expected)) << c.name;
    }
}

// The suite points XDG_CONFIG_HOME at temporary folders; run as root, those
// must still count as root's own, or the tests would share root's real store.
TEST(SettingsStoreRootFor, ATestsTemporaryConfigFolderIsUsedAsItIs) {
    const devio::test::TempFolder config;
    const devio::test::ScopedEnvironment xdg("XDG_CONFIG_HOME", config.str().c_str());
    // No fallback to the account home is allowed, whichever user runs the test.
    EXPECT_EQ(SettingsStore::defaultRoot(), config.path() / "brisvale" / "settings");
}

TEST(SettingsStoreRootFor, RootLeavesAnotherUsersFoldersAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the environment of another user under sudo";
    const devio::test::TempFolder scratch;
    const fs::path ann = scratch.path() / "ann";
    fs::create_directories(ann / ".config");
    // The person is a folder handed to uid 12345, and both XDG_CONFIG_HOME and HOME point into it.
    ASSERT_EQ(::chown(ann.c_str(), 12345, 12345), 0);
    const devio::test::ScopedEnvironment xdg("XDG_CONFIG_HOME", (ann / ".config").c_str());
    const devio::test::ScopedEnvironment home("HOME", ann.c_str());
    const fs::path root = SettingsStore::defaultRoot();
    // rfind from position 0 only matches at the start, so this asserts the root does not begin
    // with the person's folder.
    EXPECT_NE(root.string().rfind(ann.string(), 0), 0u) << root;
    if (!root.empty()) {
        EXPECT_EQ(root, SettingsFolder::accountHome() / ".config" / "brisvale" / "settings");
    }
}

TEST(SettingsStoreWithoutRoot, CannotCreateOrOpen) {
    // An empty root means no store: open and create both fail, with one warning between the two
    // calls.
    SettingsStore store{fs::path()};
    std::vector<std::string> warnings;
    store.setWarningSink([&](const std::string& line) { warnings.push_back(line); });
    EXPECT_FALSE(store.open("Software").has_value());
    EXPECT_FALSE(store.create("Software").has_value());
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace devio::platform
