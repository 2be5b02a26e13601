/*
 * Checks that DevioException keeps its message pointer, error code and system detail, including
 * through a copy, and that it can be caught as std::runtime_error and as std::exception.
 * to_thread_error() copies all three into the thread's error record, which thread_error() reads
 * back. str() hands back the pointer it was given, so comparisons with kMessage compare addresses,
 * and a null message gives a null str() alongside an empty what().
 */
#include "devio/base/DevioException.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "devio/base/ThreadError.h"

namespace devio {
namespace {

constexpr const char* kMessage = "SetupDiGetClassDevs failed";

TEST(DevioExceptionTest, CarriesCodeDetailAndTheMessageAsText) {
    const DevioException e(kMessage, HostCallFailed, 0x57);
    EXPECT_STREQ(e.what(), kMessage);
    EXPECT_EQ(e.code(), HostCallFailed);
    EXPECT_EQ(e.sys(), 0x57u);
    EXPECT_EQ(e.str(), kMessage);  // the static text itself, not a copy
}

TEST(DevioExceptionTest, CopyKeepsAllFields) {
    const DevioException original("LoadLibrary hid.dll failed", HostApiMissing, 126);
    const DevioException copy(original);  // NOLINT: the copy is the point
    EXPECT_STREQ(copy.what(), "LoadLibrary hid.dll failed");
    EXPECT_EQ(copy.code(), HostApiMissing);
    EXPECT_EQ(copy.sys(), 126u);
    EXPECT_EQ(copy.str(), original.str());
}

TEST(DevioExceptionTest, CaughtAsStandardExceptionsToo) {
    try {
        throw DevioException(kMessage, WindowCreationFailed, 8);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kMessage);
    }
    try {
        throw DevioException(kMessage, WindowCreationFailed, 8);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kMessage);
    }
}

TEST(DevioExceptionTest, CatchSiteCopiesItIntoTheThreadRecord) {
    // Cleared before and after so that a record left on this thread by another test cannot make
    // this one pass or fail.
    ThreadError::clear();
    try {
        throw DevioException(kMessage, HostCallFailed, 1234);
    } catch (const DevioException& e) {
        e.to_thread_error();
    }
    const ThreadError r = thread_error();
    EXPECT_EQ(r.err, HostCallFailed);
    EXPECT_EQ(r.sys, 1234u);
    EXPECT_EQ(r.str, kMessage);
    ThreadError::clear();
}

TEST(DevioExceptionTest, NullMessageGivesEmptyText) {
    const DevioException e(nullptr, Failure, 0);
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(e.str(), nullptr);
}

}  // namespace
}  // namespace devio
