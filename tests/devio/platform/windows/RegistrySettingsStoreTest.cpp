// The settings store over the registry, in a private key under
// HKEY_CURRENT_USER that each test removes again.

#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devio/platform/SettingsStore.h"

namespace devio::platform {
namespace {

// Each test gets its own key under HKEY_CURRENT_USER, named from the process id and a random
// number, so runs in parallel do not share keys. The destructor removes the key even when a test
// fails midway.
class RegistrySettings : public ::testing::Test {
protected:
    RegistrySettings() {
        std::random_device random;
        subkey_ = L"Software\\r88-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(random());
    }
    // RegDeleteTreeW removes the key and everything below it; its result is ignored, so a test
    // that never created the key still tears down quietly.
    ~RegistrySettings() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str()); }

    // The store's root is written as a hive name followed by a path below it.
    std::filesystem::path root() const { return L"HKEY_CURRENT_USER\\" + subkey_; }

    // Written behind the store's back, as another program would.
    void writeRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
        HKEY handle = nullptr;
        // RegCreateKeyExW creates any missing keys along the path, so key K appears on the first
        // raw write; a failed create only leaves writeRaw, not the test.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (subkey_ + L"\\" + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        ::RegCloseKey(handle);
    }

    std::wstring subkey_;
};

TEST_F(RegistrySettings, DefaultRootIsTheUsersHive) {
    EXPECT_EQ(SettingsStore::defaultRoot().wstring(), L"HKEY_CURRENT_USER");
}

// open never creates: a path that was never written gives an empty optional.
TEST_F(RegistrySettings, AMissingKeyDoesNotOpen) {
    SettingsStore store(root());
    EXPECT_FALSE(store.open("Software\\Brisvale\\Nothing").has_value());
}

// Values are written through the key that create returns and read back through a separately opened
// one. This shows they reached the registry, not just the returned object. UTF-8 text with
// two-byte sequences comes back byte for byte.
TEST_F(RegistrySettings, ValuesRoundTripThroughTheRegistry) {
    SettingsStore store(root());
    auto key = store.create("Software\\Brisvale\\R88VANTA Firmware Update v7");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->writeDword("NumRetries", 3));
    EXPECT_TRUE(key->writeString("PavixPath", "C:\\Program Files\\Pavix\\Pavix.exe"));
    EXPECT_TRUE(key->writeString("Name", "\xC3\xA9t\xC3\xA9"));

    const auto reopened = store.open("Software\\Brisvale\\R88VANTA Firmware Update v7");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->readDword("NumRetries"), 3u);
    EXPECT_EQ(reopened->readString("PavixPath"), "C:\\Program Files\\Pavix\\Pavix.exe");
    EXPECT_EQ(reopened->readString("Name"), "\xC3\xA9t\xC3\xA9");
    // An absent value reads as an empty optional, not as zero.
    EXPECT_FALSE(reopened->readDword("Missing").has_value());

    // What other programs see: a REG_DWORD under the same path.
    DWORD value = 0;
    DWORD size = sizeof value;
    // The raw read is restricted to REG_DWORD, so it succeeds only if the store wrote that type at
    // exactly the path given.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, (subkey_ + L"\\Software\\Brisvale\\R88VANTA Firmware Update v7").c_str(),
                             L"NumRetries", RRF_RT_REG_DWORD, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
}

// Each raw value has the wrong type or size for its reader, and each read gives an empty optional
// rather than a conversion. A REG_SZ of digits is not parsed, and a two-byte REG_BINARY is not
// widened to a DWORD.
TEST_F(RegistrySettings, ValuesOfAnotherTypeReadAsMissing) {
    const wchar_t text[] = L"12";
    const DWORD number = 12;
    const BYTE shortDword[2] = {1, 2};
    writeRaw(L"K", L"TextNotDword", REG_SZ, text, sizeof text);
    writeRaw(L"K", L"DwordNotText", REG_DWORD, &number, sizeof number);
    writeRaw(L"K", L"ShortDword", REG_BINARY, shortDword, sizeof shortDword);
    // A string stored without its NUL still reads whole.
    writeRaw(L"K", L"Unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    SettingsStore store(root());
    const auto key = store.open("K");
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(key->readDword("TextNotDword").has_value());
    EXPECT_FALSE(key->readString("DwordNotText").has_value());
    EXPECT_FALSE(key->readDword("ShortDword").has_value());
    EXPECT_EQ(key->readString("Unterminated"), "abc");
}

// Doubled, trailing and forward-slash separators all resolve to A\\B, so a value written under one
// spelling reads under the other.
TEST_F(RegistrySettings, EmptyPathComponentsDoNotNameAnotherKey) {
    SettingsStore store(root());
    auto key = store.create("A\\\\B\\");
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->writeDword("V", 1));
    const auto same = store.open("A/B");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->readDword("V"), 1u);
}

// Outside the current user's hive, create gives no key and exactly one line to the warning sink.
TEST_F(RegistrySettings, AStoreOutsideTheUsersHiveRefusesToCreate) {
    SettingsStore store(L"HKEY_LOCAL_MACHINE\\Software");
    std::vector<std::string> warnings;
    store.setWarningSink([&](const std::string& line) { warnings.push_back(line); });
    EXPECT_FALSE(store.create("Brisvale").has_value());
    EXPECT_EQ(warnings.size(), 1u);
}

// Four threads each increment 25 times through their own opened key. The total of 100 holds only
// if each read-and-write of the counter acts as one step across handles.
TEST_F(RegistrySettings, ConcurrentIncrementsLoseNoCount) {
    SettingsStore store(root());
    ASSERT_TRUE(store.create("Counter").has_value());
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            auto key = store.open("Counter");
            for (int i = 0; i < kEach; ++i) key->incrementDword("Launches");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.open("Counter")->readDword("Launches"), static_cast<std::uint32_t>(kThreads * kEach));
}

}  // namespace
}  // namespace devio::platform
