/*
 * Runs a dialog on its own thread and serves as its host, controls and event sink. start attaches
 * the dialog and launches run, which calls OnInitDialog and then runs one task at a time from
 * next. Posted messages and forwarded input come from a queue guarded by lock_, and timers come
 * from a table whose due times next sleeps on. Each call that changes what is shown is wrapped in
 * a task for toView, so the view's thread draws it later. When the loop ends, finished_ and done_
 * let waitFinished and the destructor join the thread.
 */
#include "app/ui/DialogThread.h"

#include <algorithm>

#include "app/ui/CDialogEx.h"

namespace r88app {

// A scale below 1, or NaN, which fails the comparison, runs timers at real speed: 0.5 becomes 1.
DialogThread::DialogThread(View view, ToView toView, double timeScale)
    : view_(view),
      toView_(std::move(toView)),
      timeScale_(timeScale >= 1.0 ? timeScale : 1.0) {}

DialogThread::~DialogThread() {
    // stop wakes next so the loop can return; without it the join could wait forever on an idle
    // queue.
    stop();
    if (thread_.joinable()) thread_.join();
}

void DialogThread::start(CDialogEx& dialog) {
    dialog_ = &dialog;
    dialog.AttachHost(this, this);
    // dialog_ is set before the thread starts, so run sees it.
    thread_ = std::thread([this] { run(); });
}

void DialogThread::run() {
    // When OnInitDialog returns false the loop is skipped, but onFinished_ and finished_ still
    // run, so waiters are released.
    initialised_ = dialog_->OnInitDialog();
    if (initialised_ && afterEvent_) afterEvent_();
    while (initialised_ && !ended_) {
        Task task = next();
        if (!task) break;
        task();
        // No afterEvent_ follows the task that ended the dialog.
        if (!ended_ && afterEvent_) afterEvent_();
    }
    if (onFinished_) onFinished_();
    {
        // finished_ is set under lock_ before notify_all, and waitFinished checks it under the
        // same lock, so it cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    done_.notify_all();
}

DialogThread::Task DialogThread::next() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // A stop drops whatever is still queued or due.
        if (stopRequested_) return {};
        // Posted messages and input go before due timers, as a window's timer
        // waits for an empty queue.
        if (!queue_.empty()) {
            Task task = std::move(queue_.front());
            queue_.pop_front();
            return task;
        }
        std::uintptr_t id = 0;
        if (dueTimer(id)) {
            // dueTimer has already moved the entry on, and the task runs after next has released
            // lock_, so OnTimer may set or kill timers.
            return [this, id] { dialog_->OnTimer(id); };
        }
        const std::optional<Clock::time_point> due = firstDue();
        if (due) {
            // Sleeps until the earliest timer is due or a notify arrives; the loop then rechecks
            // stop, queue and timers, which also covers spurious wake-ups.
            wake_.wait_until(guard, *due);
        } else {
            wake_.wait(guard);
        }
    }
}

bool DialogThread::dueTimer(std::uintptr_t& id) {
    const Clock::time_point now = Clock::now();
    Timer* best = nullptr;
    for (auto& [timerId, timer] : timers_) {
        if (timer.due > now) continue;
        // Among due timers the earliest due time wins, and a tie goes to the lower order, the one
        // set or fired longer ago.
        if (best == nullptr || timer.due < best->due || (timer.due == best->due && timer.order < best->order)) {
            best = &timer;
            id = timerId;
        }
    }
    if (best == nullptr) return false;
    // Repeats until killed; a late loop does not fire a backlog of ticks.
    best->due += best->period;
    // Example: period 100 ms, due at 1000, now 1350. Due becomes 1100, which is still past, so it
    // moves to 1450 and one tick fires instead of four.
    if (best->due <= now) best->due = now + best->period;
    // The fired timer goes behind others due at the same time.
    best->order = ++timerOrder_;
    return true;
}

std::optional<DialogThread::Clock::time_point> DialogThread::firstDue() const {
    std::optional<Clock::time_point> first;
    for (const auto& [id, timer] : timers_) {
        if (!first || timer.due < *first) first = timer.due;
    }
    return first;
}

DialogThread::Clock::duration DialogThread::scaled(unsigned periodMs) const {
    // A period of 0 counts as 1 ms; 1000 ms at time scale 100 gives 10 ms.
    const auto period = std::chrono::duration<double, std::milli>(std::max(1u, periodMs) / timeScale_);
    // The result is at least 100 µs: 1 ms at scale 100 would be 10 µs and is raised to 100 µs.
    return std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(period),
                                     std::chrono::microseconds(100));
}

void DialogThread::forward(Input input) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back([this, input = std::move(input)] {
            // Input whose turn comes after the dialog ended is dropped; ended_ is read here on the
            // dialog thread.
            if (!ended_) input(*dialog_);
        });
    }
    wake_.notify_one();
}

void DialogThread::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequested_ = true;
    }
    wake_.notify_one();
}

bool DialogThread::waitFinished(std::chrono::milliseconds limit) {
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate guards against wake-ups before finished_ is set; the join happens after
        // the lock is dropped.
        if (!done_.wait_for(guard, limit, [this] { return finished_.load(); })) return false;
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

// ---- timers and messages (the timer table is the dialog thread's own) ----

void DialogThread::setTimer(std::uintptr_t id, unsigned periodMs) {
    const Clock::duration period = scaled(periodMs);
    std::lock_guard<std::mutex> guard(lock_);
    // Setting a running id restarts it, due from now with the new scaled period, and gives it a
    // fresh order.
    timers_[id] = Timer{period, Clock::now() + period, ++timerOrder_};
}

void DialogThread::killTimer(std::uintptr_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    timers_.erase(id);
}

void DialogThread::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Messages run on the dialog thread in posting order, ahead of any due timer.
        queue_.push_back([this, message, wParam, lParam] { dialog_->OnMessage(message, wParam, lParam); });
    }
    wake_.notify_one();
}

// ---- what the view shows ----

void DialogThread::setControlText(int controlId, const std::string& text) {
    // Arguments are captured by value because the view runs the task after this call has returned.
    toView([this, controlId, text] { view_.controls.setControlText(controlId, text); });
}

void DialogThread::showControl(int controlId, bool visible) {
    toView([this, controlId, visible] { view_.controls.showControl(controlId, visible); });
}

void DialogThread::setControlBold(int controlId) {
    toView([this, controlId] { view_.controls.setControlBold(controlId); });
}

void DialogThread::setProgressRange(int controlId, int low, int high) {
    toView([this, controlId, low, high] { view_.controls.setProgressRange(controlId, low, high); });
}

void DialogThread::setProgressStep(int controlId, int step) {
    toView([this, controlId, step] { view_.controls.setProgressStep(controlId, step); });
}

void DialogThread::setProgressPos(int controlId, int pos) {
    toView([this, controlId, pos] { view_.controls.setProgressPos(controlId, pos); });
}

void DialogThread::addListLine(int controlId, const std::string& line) {
    toView([this, controlId, line] { view_.controls.addListLine(controlId, line); });
}

void DialogThread::setListHorizontalExtent(int controlId, int pixels) {
    toView([this, controlId, pixels] { view_.controls.setListHorizontalExtent(controlId, pixels); });
}

void DialogThread::onDialogEvent(const DialogEvent& event) {
    toView([this, event] { view_.events.onDialogEvent(event); });
}

void DialogThread::endDialog(int result) {
    // ended_ is set before the view hears of it; run leaves its loop after the current task,
    // skipping afterEvent_.
    ended_ = true;
    toView([this, result] { view_.host.endDialog(result); });
}

void DialogThread::postQuitMessage(int exitCode) {
    ended_ = true;
    toView([this, exitCode] { view_.host.postQuitMessage(exitCode); });
}

}  // namespace r88app
