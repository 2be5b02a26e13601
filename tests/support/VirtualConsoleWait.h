#pragma once
// The console's wait on a virtual clock: time jumps straight to the next
// deadline or scripted input line, so tests of seconds-long timers run at
// once. A wait that could never end throws instead of hanging the test.

#include <atomic>
#include <deque>
#include <stdexcept>
#include <string>

#include "app/ui/console/IConsoleWait.h"

namespace r88test {

class VirtualConsoleWait : public r88app::IConsoleWait {
public:
    struct Input {
        Clock::duration at;  // since the start of the virtual clock
        Woken kind;          // InputLine or InputClosed
        std::string text;    // the line typed
    };

    void script(Clock::duration at, Woken kind, std::string text = {}) {
        inputs_.push_back(Input{at, kind, std::move(text)});
    }
    std::string lineText() const override { return lineText_; }
    Clock::duration elapsed() const { return now_ - start_; }

    Clock::time_point now() override { return now_; }

    Woken waitUntil(std::optional<Clock::time_point> deadline) override {
        if (woken_.exchange(false)) return Woken::Posted;
        if (!inputs_.empty() && (!deadline || start_ + inputs_.front().at <= *deadline)) {
            const Input input = inputs_.front();
            inputs_.pop_front();
            if (start_ + input.at > now_) now_ = start_ + input.at;
            lineText_ = input.text;
            return input.kind;
        }
        if (!deadline) throw std::runtime_error("the console would wait forever");
        if (*deadline > now_) now_ = *deadline;
        return Woken::Deadline;
    }

    void wake() override {
        woken_.store(true);
        wakes_.fetch_add(1);
    }
    unsigned wakes() const { return wakes_.load(); }

private:
    const Clock::time_point start_{std::chrono::hours(1)};
    Clock::time_point now_ = start_;
    std::deque<Input> inputs_;
    std::string lineText_;
    std::atomic<bool> woken_{false};
    std::atomic<unsigned> wakes_{0};
};

}  // namespace r88test
