/*
 * Checks that produce_unreported_error turns the calling thread's error record into an
 * onUnreportedError event on a producer. Immediate subscribers hear it at once, while run-loop
 * subscribers hear it only after the queued entry is run. SetUp and TearDown clear the record, so
 * each test starts empty. ManagerLike pairs the event interface with Producer so it can be handed
 * to the function, and ErrorListener keeps each callback's arguments as a Report for later
 * comparison.
 */
#include "devio/base/UnreportedError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/base/ThreadError.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio {
namespace {

// Shaped like the device manager's event interface.
class IManagerLike {
public:
    virtual ~IManagerLike() = default;
    // The event kind listeners subscribe to; its callback does nothing by default, so a subscriber
    // overrides only what it needs.
    class UnreportedError {
    public:
        virtual void onUnreportedError(const char*, ErrorCode, const char*, unsigned long) {}
        virtual ~UnreportedError() = default;
    };
};

// Deriving from Producer of the nested event kind is what lets produce_unreported_error raise the
// event on *manager.
class ManagerLike : public IManagerLike, public Producer<IManagerLike::UnreportedError> {};

// Holds the pointers the event passed, not copies of the texts, so the tests can check pointer
// identity.
struct Report {
    const char* context;
    ErrorCode err;
    const char* str;
    unsigned long sys;
};

class ErrorListener : public Subscriber<IManagerLike::UnreportedError> {
public:
    void onUnreportedError(const char* context, ErrorCode err, const char* str, unsigned long sys) override {
        reports.push_back({context, err, str, sys});
    }
    std::vector<Report> reports;
};

class UnreportedErrorTest : public ::testing::Test {
protected:
    // Clearing before and after keeps a record set by one test from reaching the next.
    void SetUp() override { ThreadError::clear(); }
    void TearDown() override { ThreadError::clear(); }

    // Run-loop deliveries wait here by name until run_all runs them.
    test::ManualRunLoopQueue queue;
    std::shared_ptr<ManagerLike> manager = std::make_shared<ManagerLike>();
};

TEST_F(UnreportedErrorTest, EmptyRecordProducesNothing) {
    ErrorListener listener;
    ASSERT_TRUE(listener.subscribe(manager, kDeliveryImmediate, "listener"));
    // With the record cleared the call returns false and raises nothing, not even to an immediate
    // listener.
    EXPECT_FALSE(produce_unreported_error(*manager, "ctx"));
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(UnreportedErrorTest, RecordBecomesAnEventForBothDeliveries) {
    // Static arrays give fixed addresses, so the pointer comparisons below show the event passed
    // these exact pointers on.
    static const char kText[] = "Varnel device enumeration failed after max retry attempts";
    static const char kContext[] = "VarnelBus";
    ErrorListener now;
    ErrorListener later;
    ASSERT_TRUE(now.subscribe(manager, kDeliveryImmediate, "now"));
    ASSERT_TRUE(later.subscribe(manager, kDeliveryRunLoop, "later"));
    // Fills the thread's record: the error code, a system code of 0x1f and the text.
    set_thread_error(AddBusRetriesExhausted, 0x1f, kText);

    EXPECT_TRUE(produce_unreported_error(*manager, kContext));

    ASSERT_EQ(now.reports.size(), 1u);
    // The run-loop listener has heard nothing yet; its delivery is only queued, under the name
    // checked next.
    EXPECT_TRUE(later.reports.empty());
    EXPECT_EQ(queue.names(), std::vector<std::string>{"DeviceManager::UnreportedError::onUnreportedError"});
    queue.run_all();
    ASSERT_EQ(later.reports.size(), 1u);
    for (const auto* listener : {&now, &later}) {
        const Report& r = listener->reports.front();
        // EXPECT_EQ on const char* compares addresses, not contents.
        EXPECT_EQ(r.context, kContext);
        EXPECT_EQ(r.err, AddBusRetriesExhausted);
        EXPECT_EQ(r.str, kText);
        EXPECT_EQ(r.sys, 0x1fu);
    }
    // Reporting does not clear the record.
    EXPECT_EQ(thread_error().err, AddBusRetriesExhausted);
}

TEST_F(UnreportedErrorTest, ReportingTwiceGivesTwoEvents) {
    ErrorListener listener;
    ASSERT_TRUE(listener.subscribe(manager, kDeliveryImmediate, "listener"));
    set_thread_error(AddBusRetriesExhausted, 0, "x");
    // The record is not cleared by reporting, so the second call reports the same error under a
    // new context.
    produce_unreported_error(*manager, "VarnelBus");
    produce_unreported_error(*manager, "DeviceManager::addBus retry failed all attempts");
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_STREQ(listener.reports[1].context, "DeviceManager::addBus retry failed all attempts");
    EXPECT_EQ(listener.reports[1].err, AddBusRetriesExhausted);
}

}  // namespace
}  // namespace devio
