#include "app/ui/console/windows/ConsoleInputWait.h"

#include "app/ui/console/windows/ConsoleStopEvent.h"

#include <algorithm>

namespace r88app {

namespace {

constexpr std::size_t kMaxLine = 256;

}  // namespace

void ConsoleInputWait::Lines::add(const char* bytes, std::size_t count) {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!partial.empty() && partial.back() == '\r') partial.pop_back();
            complete.push_back(std::move(partial));
            partial.clear();
        } else if (partial.size() < kMaxLine) {
            partial.push_back(c);  // a longer line is cut: no answer is that long
        }
    }
}

ConsoleInputWait::ConsoleInputWait(HANDLE input, HANDLE stopEvent)
    : stopEvent_(stopEvent), wakeEvent_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), lines_(std::make_shared<Lines>()) {
    lines_->ready = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    lines_->input = input;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        lines_->closed = true;
        return;
    }
    // The thread holds its own reference to the shared lines.
    auto* held = new std::shared_ptr<Lines>(lines_);
    reader_ = ::CreateThread(nullptr, 0, &ConsoleInputWait::readLines, held, 0, nullptr);
    if (reader_ == nullptr) {
        delete held;
        lines_->closed = true;
    }
}

ConsoleInputWait::~ConsoleInputWait() {
    if (reader_ != nullptr) {
        // A blocked console read is cancelled; should the host not cancel it,
        // the thread keeps the shared lines alive and ends with the process.
        ::CancelSynchronousIo(reader_);
        ::WaitForSingleObject(reader_, 100);
        ::CloseHandle(reader_);
    }
    ::CloseHandle(wakeEvent_);
}

DWORD WINAPI ConsoleInputWait::readLines(void* parameter) {
    const std::unique_ptr<std::shared_ptr<Lines>> held(static_cast<std::shared_ptr<Lines>*>(parameter));
    Lines& lines = **held;
    char buffer[256];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(lines.input, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        lines.add(buffer, got);
        ::SetEvent(lines.ready);
    }
    {
        std::lock_guard lock(lines.mutex);
        lines.closed = true;
    }
    ::SetEvent(lines.ready);
    return 0;
}

DWORD ConsoleInputWait::timeoutMs(std::optional<Clock::time_point> deadline) {
    if (!deadline) return INFINITE;
    const auto left = *deadline - now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up so that the deadline has passed when the wait returns.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

std::string ConsoleInputWait::stopName() const { return ConsoleStopEvent::lastControlName(); }

IConsoleWait::Woken ConsoleInputWait::waitUntil(std::optional<Clock::time_point> deadline) {
    for (;;) {
        {
            std::lock_guard lock(lines_->mutex);
            if (!lines_->complete.empty()) {
                lineText_ = std::move(lines_->complete.front());
                lines_->complete.pop_front();
                return Woken::InputLine;
            }
            if (lines_->closed && !closedReported_) {
                closedReported_ = true;
                return Woken::InputClosed;
            }
        }
        // Stop first: it ends the run whatever else is pending.
        HANDLE handles[3] = {stopEvent_, wakeEvent_, lines_->ready};
        const DWORD count = stopEvent_ != nullptr ? 3 : 2;
        HANDLE* first = stopEvent_ != nullptr ? handles : handles + 1;
        const DWORD waited = ::WaitForMultipleObjects(count, first, FALSE, timeoutMs(deadline));
        if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) return Woken::Deadline;
        const DWORD index = waited - WAIT_OBJECT_0 + (stopEvent_ != nullptr ? 0 : 1);
        if (index == 0) return Woken::Stopped;
        if (index == 1) return Woken::Posted;
        // A line or the end of input: looked at above.
    }
}

}  // namespace r88app
