// The dialog on a thread of its own: what reaches it runs there, one at a
// time and in order; what it shows reaches the view on the view's thread;
// a handler that blocks holds neither the view nor a stop request.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/DialogTemplate.h"
#include "app/ui/CDialogEx.h"
#include "app/ui/DialogThread.h"
#include "app/ui/VirtualDialogHost.h"
#include "tests/support/Eventually.h"
#include "tests/support/Latch.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using devio::test::eventually;
using r88app::DialogThread;

// Stands for the window's thread: tasks wait until the test drains them.
class ViewQueue {
public:
    // Called through the callback the thread is built with, from whichever thread posts to the
    // view, so the queue is locked against a drain on the test's thread.
    void push(DialogThread::Task task) {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    void drain() {
        std::deque<DialogThread::Task> tasks;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The tasks are taken out under the lock and run after it is released, so a task that
            // pushes again cannot deadlock, and what it pushes waits for the next drain.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
    }

private:
    std::mutex lock_;
    std::deque<DialogThread::Task> tasks_;
};

// Each handler call is recorded with the thread it ran on, so the tests can check order and thread
// from the event list.
class RecordingDialog : public r88app::CDialogEx {
public:
    RecordingDialog() : CDialogEx(102) {}
    bool OnInitDialog() override {
        record("init");
        SetDlgItemText(r88app::IDC_STATUS, "hello");
        // Range 0..1000, then position 300, then a read-back; the view is not drained at this
        // point, so the 300 the test expects must come from the dialog's own state.
        SendDlgItemMessage(r88app::IDC_PROGRESS, r88app::PBM_SETRANGE32, 0, 1000);
        SendDlgItemMessage(r88app::IDC_PROGRESS, r88app::PBM_SETPOS, 300, 0);
        readBack = static_cast<int>(SendDlgItemMessage(r88app::IDC_PROGRESS, r88app::PBM_GETPOS, 0, 0));
        // Set to false, this makes start end the thread without a stop.
        return initResult;
    }
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        record("m" + std::to_string(message) + "." + std::to_string(wParam));
        return true;
    }
    void OnTimer(std::uintptr_t id) override {
        record("t" + std::to_string(id));
        // Counted per timer id; on the third tick the timer is killed, so each armed timer fires
        // exactly three times, which the timer test waits for.
        if (++ticks[id] == 3) KillTimer(id);
    }
    void OnCommand(int id) override {
        // Command 1 blocks until the test opens the latch, and command 2 ends the dialog with 7;
        // both are recorded only afterwards, so "c1" appears only once the latch is open.
        if (id == 1) block.wait();
        if (id == 2) EndDialog(7);
        record("c" + std::to_string(id));
    }
    void arm(std::uintptr_t id, unsigned ms) { SetTimer(id, ms); }

    // Handlers record on the dialog's thread while the test reads through seen(), hence the lock.
    void record(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so the caller can use it without holding the lock.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

    bool initResult = true;
    int readBack = -1;
    Latch block;
    std::map<std::uintptr_t, int> ticks;
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

class DialogThreadTest : public ::testing::Test {
protected:
    ViewQueue viewQueue;
    r88app::VirtualDialogHost view;
    RecordingDialog dialog;
    // Declared after the queue, the view and the dialog, so it is built after them and destroyed
    // before them; its callback only queues view tasks, so nothing reaches the view until drain().
    DialogThread thread{DialogThread::View{view, view, view}, [this](DialogThread::Task task) { viewQueue.push(std::move(task)); }};
};

TEST_F(DialogThreadTest, EverythingRunsOnTheDialogsThreadInOrder) {
    thread.start(dialog);
    std::vector<std::thread> posters;
    for (unsigned t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            // Poster t sends message 2000 + t with wParam 0 to 49, so each poster's sequence can
            // be checked on its own.
            for (unsigned i = 0; i < 50; ++i) thread.postMessage(2000 + t, i, 0);
        });
    }
    for (unsigned i = 0; i < 20; ++i) thread.forward([](r88app::CDialogEx& d) { d.OnCommand(9); });
    for (std::thread& poster : posters) poster.join();
    // One init, 2 × 50 messages and 20 commands give 121 events.
    ASSERT_TRUE(eventually([&] { return dialog.seen().size() == 1 + 100 + 20; }));
    thread.stop();
    ASSERT_TRUE(thread.waitFinished(20s));

    EXPECT_EQ(dialog.events.front(), "init");
    std::map<unsigned, unsigned> next;
    for (std::size_t i = 1; i < dialog.events.size(); ++i) {
        const std::string& e = dialog.events[i];
        if (e[0] == 'm') {
            // The four digits after 'm' give the message, e.g. "m2001.17" gives 2001; next[] holds
            // the wParam expected next from that poster, and "c9" events skip this check.
            const unsigned message = static_cast<unsigned>(std::stoul(e.substr(1, 4)));
            EXPECT_EQ(e, "m" + std::to_string(message) + "." + std::to_string(next[message]++)) << "order per poster";
        }
        // Every event ran on the thread that ran init.
        EXPECT_EQ(dialog.threads[i], dialog.threads.front());
    }
    EXPECT_NE(dialog.threads.front(), std::this_thread::get_id());
}

TEST_F(DialogThreadTest, TimersRepeatUntilKilled) {
    thread.start(dialog);
    thread.forward([](r88app::CDialogEx& d) {
        static_cast<RecordingDialog&>(d).arm(0xDEADBEEF, 2);
        static_cast<RecordingDialog&>(d).arm(0xABBABABE, 3);
    });
    const auto ticks = [&](const std::string& id) {
        const auto events = dialog.seen();
        return std::count(events.begin(), events.end(), id);
    };
    ASSERT_TRUE(eventually([&] {
        return ticks("t" + std::to_string(0xDEADBEEFu)) == 3 && ticks("t" + std::to_string(0xABBABABEu)) == 3;
    }));
    // Run through forward, so timerRunning is asked on the dialog's thread, after both timers have
    // had their third tick.
    thread.forward([&](r88app::CDialogEx&) {
        EXPECT_FALSE(thread.timerRunning(0xDEADBEEF));
        EXPECT_FALSE(thread.timerRunning(0xABBABABE));
    });
    thread.stop();
    ASSERT_TRUE(thread.waitFinished(20s));
}

TEST_F(DialogThreadTest, TheViewFollowsOnItsOwnThreadWhileTheDialogReadsItsOwnModel) {
    thread.start(dialog);
    // Command 2 ends the dialog, so the thread finishes without stop().
    thread.forward([](r88app::CDialogEx& d) { d.OnCommand(2); });
    ASSERT_TRUE(thread.waitFinished(20s));
    EXPECT_EQ(dialog.readBack, 300) << "the dialog's read-back does not wait for the view";
    // Nothing has reached the view until its thread runs the queue.
    EXPECT_EQ(view.text(r88app::IDC_STATUS), "");
    EXPECT_FALSE(view.ended());
    // Applies the queued text, progress position and end of dialog in the order they were posted.
    viewQueue.drain();
    EXPECT_EQ(view.text(r88app::IDC_STATUS), "hello");
    EXPECT_EQ(view.control(r88app::IDC_PROGRESS).pos, 300);
    EXPECT_TRUE(view.ended());
    EXPECT_EQ(view.endResult(), 7);
    EXPECT_TRUE(thread.initialised());
}

TEST_F(DialogThreadTest, AStopWaitsForABlockedHandlerButNothingElse) {
    thread.start(dialog);
    thread.forward([](r88app::CDialogEx& d) { d.OnCommand(1); });
    // Queued behind the blocking command 1.
    thread.forward([](r88app::CDialogEx& d) { d.OnCommand(9); });
    ASSERT_TRUE(eventually([&] { return dialog.block.entered(); }));
    // The view's thread is free meanwhile.
    viewQueue.drain();
    EXPECT_EQ(view.text(r88app::IDC_STATUS), "hello");
    thread.stop();
    // The stop cannot end the thread while command 1 is still blocked in its handler.
    EXPECT_FALSE(thread.waitFinished(20ms));
    EXPECT_FALSE(thread.finished());
    dialog.block.open();
    ASSERT_TRUE(thread.waitFinished(20s));
    const auto events = dialog.seen();
    // Command 9 was never run, so "c1" is the last event.
    EXPECT_EQ(events.back(), "c1") << "what was queued behind the stop does not run";
}

TEST_F(DialogThreadTest, AFailedInitialisationEndsTheThread) {
    dialog.initResult = false;
    thread.start(dialog);
    ASSERT_TRUE(thread.waitFinished(20s));
    EXPECT_FALSE(thread.initialised());
}

}  // namespace
}  // namespace r88test
