// A stop request reaches the console loop at once, except while the mouse is
// being updated: then only once the update has its outcome, unless a second
// request stops the update itself.

#include <gtest/gtest.h>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/ui/console/windows/DeferredStop.h"

#include <atomic>
#include <sstream>

#include "tests/support/Eventually.h"

namespace r88app {
namespace {

// Gives each test an auto-reset event for stop requests, a state callback that counts its calls, a
// flag for the abandon callback and a stream that collects the messages.
class DeferredStopTest : public ::testing::Test {
protected:
    // Auto-reset: a wait that sees the event set also clears it, so each SetEvent is one separate
    // request.
    DeferredStopTest() : request_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~DeferredStopTest() override { ::CloseHandle(request_); }

    // Each call counts as one poll of the update state. The count shows that a request is being
    // held rather than lost.
    int state() {
        ++asked_;
        return state_.load();
    }
    // A zero timeout tests the event's state without blocking.
    static bool isSet(HANDLE event) { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    HANDLE request_;
    // Starts in a state before the transfer, where a request goes straight on to loopStop.
    std::atomic<int> state_{ReadyToUpdate};
    std::atomic<int> asked_{0};
    std::atomic<bool> abandoned_{false};
    std::ostringstream err_;
};

TEST_F(DeferredStopTest, PassesARequestOnBeforeTheUpdateStarts) {
    const DeferredStop stop(request_, [this] { return state(); }, [this] { abandoned_ = true; }, err_);
    EXPECT_FALSE(isSet(stop.loopStop()));
    ::SetEvent(request_);
    EXPECT_TRUE(devio::test::eventually([&] { return isSet(stop.loopStop()); }));
}

TEST_F(DeferredStopTest, HoldsARequestUntilTheUpdateHasItsOutcome) {
    state_ = Transferring;
    const DeferredStop stop(request_, [this] { return state(); }, [this] { abandoned_ = true; }, err_);
    ::SetEvent(request_);
    // Asked more than once: the request is waiting on the update.
    ASSERT_TRUE(devio::test::eventually([&] { return asked_ >= 3; }));
    // The update is still Transferring, so the held request has not reached the loop.
    EXPECT_FALSE(isSet(stop.loopStop()));
    // An outcome state lets the held request through to loopStop.
    state_ = Succeeded;
    EXPECT_TRUE(devio::test::eventually([&] { return isSet(stop.loopStop()); }));
    EXPECT_NE(err_.str().find("stopping once the update has an outcome"), std::string::npos);
}

TEST_F(DeferredStopTest, ASecondRequestStopsTheUpdateItself) {
    state_ = Transferring;
    const DeferredStop stop(request_, [this] { return state(); }, [this] { abandoned_ = true; }, err_);
    ::SetEvent(request_);
    ASSERT_TRUE(devio::test::eventually([&] { return err_.str().find("stopping once") != std::string::npos; }));
    EXPECT_FALSE(isSet(stop.loopStop()));
    ::SetEvent(request_);
    // A second request while the first is held sets loopStop at once and calls the abandon
    // callback.
    EXPECT_TRUE(devio::test::eventually([&] { return isSet(stop.loopStop()); }));
    EXPECT_TRUE(abandoned_);
    EXPECT_NE(err_.str().find("Ctrl+C again: stopping the update now; the mouse is left in its bootloader"),
              std::string::npos)
        << err_.str();
}

TEST_F(DeferredStopTest, EndsQuietlyWithoutARequest) {
    state_ = Transferring;
    { const DeferredStop stop(request_, [this] { return state(); }, [this] { abandoned_ = true; }, err_); }
    // The stop object is created and destroyed with no request during a transfer, so nothing is
    // written.
    EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace r88app
