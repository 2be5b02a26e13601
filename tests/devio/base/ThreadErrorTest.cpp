/*
 * Checks the per-thread error record: set and set_thread_error write the code, system detail and
 * text together, clear resets them, and each thread has its own record that starts empty.
 */
#include "devio/base/ThreadError.h"

#include <gtest/gtest.h>

#include <thread>

namespace devio {
namespace {

class ThreadErrorRecord : public ::testing::Test {
protected:
    void SetUp() override { ThreadError::clear(); }
    void TearDown() override { ThreadError::clear(); }
};

// One step of the sequence: a label for failure output, then the code, detail and text to set.
struct SetCase {
    const char* label;
    ErrorCode err;
    std::uint32_t sys;
    const char* str;
};

// Cases run in order on one record, each overwriting the last; text is compared as a pointer, so
// the record keeps the pointer passed, and kCreate is static so it stays valid.
TEST_F(ThreadErrorRecord, EverySetWritesAllThreeFields) {
    static const char kCreate[] = "CreateFile failed";
    const SetCase cases[] = {
        {"code, detail and text", CreateFileFailed, 5, kCreate},
        {"code only clears the earlier detail and text", NoResponse, 0, nullptr},
        {"device error byte as detail", device_error_20(5), 5, nullptr},
        {"clear", NoError, 0, nullptr},
    };
    ThreadError::set(WriteError, 0xdead, "earlier");
    for (const auto& c : cases) {
        ThreadError::set(c.err, c.sys, c.str);
        const ThreadError r = thread_error();
        EXPECT_EQ(r.err, c.err) << c.label;
        EXPECT_EQ(r.sys, c.sys) << c.label;
        EXPECT_EQ(r.str, c.str) << c.label;
    }
}

TEST_F(ThreadErrorRecord, DefaultArgumentsResetDetailAndText) {
    set_thread_error(WriteError, 31, "WriteFile");
    set_thread_error(DeviceRemoved);
    const ThreadError r = thread_error();
    EXPECT_EQ(r.err, DeviceRemoved);
    EXPECT_EQ(r.sys, 0u);
    EXPECT_EQ(r.str, nullptr);
}

TEST_F(ThreadErrorRecord, ClearWritesNoError) {
    set_thread_error(BusUnavailable, 1, "x");
    ThreadError::clear();
    const ThreadError r = thread_error();
    EXPECT_EQ(r.err, NoError);
    EXPECT_EQ(r.sys, 0u);
    EXPECT_EQ(r.str, nullptr);
}

// The new thread starts with an empty record although the main thread has set one, and its own set
// leaves the main thread's record unchanged.
TEST_F(ThreadErrorRecord, RecordIsPerThreadAndStartsEmpty) {
    set_thread_error(InvalidConfigItem, 7, "main");
    ThreadError seen_at_start;
    ThreadError seen_after_set;
    std::thread other([&] {
        seen_at_start = thread_error();
        set_thread_error(AddBusRetriesExhausted, 9, "other");
        seen_after_set = thread_error();
    });
    other.join();
    EXPECT_EQ(seen_at_start.err, NoError);
    EXPECT_EQ(seen_at_start.sys, 0u);
    EXPECT_EQ(seen_at_start.str, nullptr);
    EXPECT_EQ(seen_after_set.err, AddBusRetriesExhausted);
    // The other thread's failure is invisible here.
    const ThreadError mine = thread_error();
    EXPECT_EQ(mine.err, InvalidConfigItem);
    EXPECT_EQ(mine.sys, 7u);
    EXPECT_STREQ(mine.str, "main");
}

}  // namespace
}  // namespace devio
