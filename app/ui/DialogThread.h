#pragma once
// Runs a dialog on a thread of its own, as the window's "user-interface
// thread": its timers, posted messages and the input a front end forwards
// are handed to it one at a time there. A dialog call that blocks (a device
// exchange on a silent mouse) therefore never stalls the thread that draws
// the window or watches the terminal. What the dialog shows is passed on to
// a view through a function that runs it later, in order, on the view's own
// thread; what the dialog reads back (progress, visibility) it keeps itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/IDialogEvents.h"
#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"

namespace r88app {

class CDialogEx;

class DialogThread : public IDialogHost, public IDialogControls, public IDialogEvents {
public:
    using Task = std::function<void()>;
    // Runs a task later on the view's thread; tasks keep their order.
    using ToView = std::function<void(Task)>;
    // Something the user did, carried out on the dialog's thread.
    using Input = std::function<void(CDialogEx&)>;

    // What shows the dialog, on the view's thread: it ends with the dialog,
    // draws its controls and reads its typed events.
    struct View {
        IDialogHost& host;
        IDialogControls& controls;
        IDialogEvents& events;
    };

    // timeScale > 1 runs every timer that many times faster (simulated runs).
    DialogThread(View view, ToView toView, double timeScale = 1.0);
    // Stops the loop and joins the thread.
    ~DialogThread() override;
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    // Before start: runs on the dialog's thread after every event it handled.
    void setAfterEvent(Task afterEvent) { afterEvent_ = std::move(afterEvent); }
    // Before start: runs on the dialog's thread once the loop has ended.
    void setOnFinished(Task onFinished) { onFinished_ = std::move(onFinished); }

    // Starts the thread: OnInitDialog, then the loop until the dialog ends,
    // quits, or stop() is called.
    void start(CDialogEx& dialog);

    // Any thread.
    void forward(Input input);
    void stop();
    // Waits up to limit for the loop to end; true (and the thread joined) when it has.
    bool waitFinished(std::chrono::milliseconds limit);
    bool finished() const { return finished_.load(); }
    // Valid once finished: what OnInitDialog returned.
    bool initialised() const { return initialised_.load(); }

    // Dialog thread only.
    bool timerRunning(std::uintptr_t id) const { return timers_.count(id) != 0; }

    // IDialogHost
    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

    // IDialogControls
    void setControlText(int controlId, const std::string& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    void addListLine(int controlId, const std::string& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;

    // IDialogEvents
    void onDialogEvent(const DialogEvent& event) override;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        Clock::duration period;
        Clock::time_point due;
        std::uint64_t order;  // earlier-set timers first when due together
    };
    void run();
    // The next piece of work, or an empty task once the loop is to end.
    Task next();
    bool dueTimer(std::uintptr_t& id);
    std::optional<Clock::time_point> firstDue() const;
    Clock::duration scaled(unsigned periodMs) const;
    void toView(Task task) { toView_(std::move(task)); }

    const View view_;
    const ToView toView_;
    const double timeScale_;
    CDialogEx* dialog_ = nullptr;
    Task afterEvent_;
    Task onFinished_;
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Task> queue_;
    bool stopRequested_ = false;

    // Dialog thread only.
    std::map<std::uintptr_t, Timer> timers_;
    std::uint64_t timerOrder_ = 0;
    bool ended_ = false;

    std::atomic<bool> finished_{false};
    std::atomic<bool> initialised_{false};
};

}  // namespace r88app
