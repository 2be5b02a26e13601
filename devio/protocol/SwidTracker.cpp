/*
 * Keeps a recency stamp per swid under one mutex: note_foreign stamps a value with a rising
 * counter, and apply_switch picks the value with the smallest stamp.
 */
#include "devio/protocol/SwidTracker.h"

namespace devio {

void SwidTracker::note_foreign(int swid) {
    std::lock_guard<std::mutex> guard(lock_);
    ++counter_;
    // Only the low nibble indexes the table, so a swid of 0x1A stamps entry 0x0A.
    last_seen_[static_cast<std::size_t>(swid & 0x0F)] = counter_;
}

bool SwidTracker::apply_switch(std::atomic<int>& swid) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!switch_requested_.exchange(false)) return false;
    int minimum = counter_;
    int choice = 0;
    for (int value = 1; value <= 15; ++value) {
        if (last_seen_[static_cast<std::size_t>(value)] <= minimum) {
            minimum = last_seen_[static_cast<std::size_t>(value)];
            choice = value;
        }
    }
    if (choice != 0) swid.store(choice);
    return true;
}

}  // namespace devio
