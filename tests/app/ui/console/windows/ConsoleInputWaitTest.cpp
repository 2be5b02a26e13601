// The Windows console wait over a pipe standing in for standard input.

#include <gtest/gtest.h>

#include "app/ui/console/windows/ConsoleInputWait.h"

#include <chrono>

namespace r88app {
namespace {

using Woken = IConsoleWait::Woken;

// Gives each test an anonymous pipe whose read end stands in for console input, and an unset event
// used as the stop signal.
class ConsoleInputWaitTest : public ::testing::Test {
protected:
    ConsoleInputWaitTest() {
        ::CreatePipe(&read_, &write_, nullptr, 0);
        // Manual-reset event: once set, it stays signalled until it is reset, so a wait that sees
        // it does not clear it.
        stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~ConsoleInputWaitTest() override {
        // endInput clears write_ after closing it, so the destructor does not close that handle a
        // second time.
        if (write_ != nullptr) ::CloseHandle(write_);
        ::CloseHandle(read_);
        ::CloseHandle(stop_);
    }
    void type(const std::string& text) {
        DWORD put = 0;
        ::WriteFile(write_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    }
    void endInput() {
        ::CloseHandle(write_);
        write_ = nullptr;
    }
    // Long enough never to pass on a slow machine: the tests end on an event.
    static std::optional<IConsoleWait::Clock::time_point> later() {
        return IConsoleWait::Clock::now() + std::chrono::seconds(60);
    }

    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    HANDLE stop_ = nullptr;
};

TEST_F(ConsoleInputWaitTest, LinesComeWholeWithoutTheirLineEnds) {
    ConsoleInputWait wait(read_, stop_);
    type("y");
    // The line arrives across two writes, "y" then "es\r\n". The test expects them joined as
    // "yes". Both "\r\n" and "\n" end a line, and neither appears in lineText.
    type("es\r\nno\n");
    ASSERT_EQ(wait.waitUntil(later()), Woken::InputLine);
    EXPECT_EQ(wait.lineText(), "yes");
    ASSERT_EQ(wait.waitUntil(later()), Woken::InputLine);
    EXPECT_EQ(wait.lineText(), "no");
    endInput();
    EXPECT_EQ(wait.waitUntil(later()), Woken::InputClosed);
    // Said once; afterwards the wait only runs to its deadline.
    EXPECT_EQ(wait.waitUntil(IConsoleWait::Clock::now()), Woken::Deadline);
}

TEST_F(ConsoleInputWaitTest, ALongLineIsCut) {
    ConsoleInputWait wait(read_, stop_);
    type(std::string(1000, 'a') + "\n");
    ASSERT_EQ(wait.waitUntil(later()), Woken::InputLine);
    // A line of 1000 characters comes back with exactly 256 of them.
    EXPECT_EQ(wait.lineText().size(), 256u);
}

TEST_F(ConsoleInputWaitTest, WakeAndStopEndTheWaitAndStopComesFirst) {
    ConsoleInputWait wait(read_, stop_);
    wait.wake();
    EXPECT_EQ(wait.waitUntil(later()), Woken::Posted);
    // A wake-up is pending and the stop is set at the same time; the wait must report Stopped.
    wait.wake();
    ::SetEvent(stop_);
    EXPECT_EQ(wait.waitUntil(later()), Woken::Stopped);
}

TEST_F(ConsoleInputWaitTest, NoInputHandleReportsClosedInput) {
    // No input handle and no stop event: input is reported closed once, and after that a deadline
    // of now returns Deadline at once.
    ConsoleInputWait wait(INVALID_HANDLE_VALUE, nullptr);
    EXPECT_EQ(wait.waitUntil(later()), Woken::InputClosed);
    EXPECT_EQ(wait.waitUntil(IConsoleWait::Clock::now()), Woken::Deadline);
}

}  // namespace
}  // namespace r88app
