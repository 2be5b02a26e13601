#pragma once
// Software-id bookkeeping of one device: counts the swids seen in other
// programs' replies and, when a reply with our own swid showed that another
// program uses it, picks the swid seen least recently.

#include <array>
#include <atomic>
#include <mutex>

namespace devio {

class SwidTracker {
public:
    // A reply of another program carried swid.
    void note_foreign(int swid);
    void request_switch() { switch_requested_.store(true); }
    bool switch_requested() const { return switch_requested_.load(); }
    // When a switch is requested: stores the new choice in swid, clears the
    // request and returns true. Never seen values count as 0; among equal
    // counts the highest value wins.
    bool apply_switch(std::atomic<int>& swid);

private:
    std::mutex lock_;
    std::array<int, 16> last_seen_{};
    int counter_ = 0;
    std::atomic<bool> switch_requested_{false};
};

}  // namespace devio
