// The cross-process lock over a named kernel mutex.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <random>
#include <thread>

#include "devio/platform/CrossProcessLock.h"

namespace devio::platform {
namespace {

std::string uniqueName() {
    std::random_device random;
    return "r88 test lock " + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(random());
}

TEST(WindowsCrossProcessLock, NamesBecomeKernelObjectNamesInTheSession) {
    // A backslash would open another namespace; it is encoded like every other odd byte.
    EXPECT_EQ((CrossProcessLock::folder() / CrossProcessLock::fileName("a\\b c")).wstring(),
              L"Local\\devio-a%5cb%20c.lock");
    const std::string longName(300, 'x');
    EXPECT_LE(CrossProcessLock::fileName(longName).size(), 230u);
    EXPECT_NE(CrossProcessLock::fileName(longName), CrossProcessLock::fileName(longName + "y"));
}

TEST(WindowsCrossProcessLock, OneThreadAtATimeAndRecursiveForTheHolder) {
    const auto lock = CrossProcessLock::open(uniqueName());
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->lock());
    EXPECT_TRUE(lock->tryLock());  // recursion
    bool otherGot = true;
    std::thread([&] { otherGot = lock->tryLock(); }).join();
    EXPECT_FALSE(otherGot);
    EXPECT_TRUE(lock->unlock());
    EXPECT_TRUE(lock->unlock());
    EXPECT_FALSE(lock->unlock());  // not held any more
    std::thread([&] {
        otherGot = lock->tryLock();
        if (otherGot) lock->unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(WindowsCrossProcessLock, AnotherHandleOfTheSameNameIsExcluded) {
    const std::string name = uniqueName();
    const auto lock = CrossProcessLock::open(name);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->lock());
    // Another process opens the mutex by its name; a raw handle stands in for it.
    const std::wstring kernelName = (CrossProcessLock::folder() / CrossProcessLock::fileName(name)).wstring();
    DWORD waited = 0;
    std::thread([&] {
        HANDLE other = ::OpenMutexW(SYNCHRONIZE, FALSE, kernelName.c_str());
        waited = other == nullptr ? WAIT_FAILED : ::WaitForSingleObject(other, 0);
        if (other != nullptr) ::CloseHandle(other);
    }).join();
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
    lock->unlock();
}

TEST(WindowsCrossProcessLock, AHolderThatDiesReleasesTheLock) {
    const std::string name = uniqueName();
    const std::wstring kernelName = (CrossProcessLock::folder() / CrossProcessLock::fileName(name)).wstring();
    // A thread that takes the mutex and ends without releasing it abandons it,
    // as a process that dies holding it does.
    std::thread([&] {
        HANDLE held = ::CreateMutexW(nullptr, FALSE, kernelName.c_str());
        ::WaitForSingleObject(held, INFINITE);
    }).join();
    const auto lock = CrossProcessLock::open(name);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->tryLock());
    EXPECT_TRUE(lock->unlock());
}

TEST(WindowsCrossProcessLock, OpeningTheSameNameGivesTheSameLock) {
    const std::string name = uniqueName();
    const auto first = CrossProcessLock::open(name);
    const auto second = CrossProcessLock::open(name);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace devio::platform
