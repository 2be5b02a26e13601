#pragma once
// The reporting changes a special-keys setter could not send while the
// device was away, kept in order for its next connection. This is the one
// place where the special-keys features meet the pending-change pattern:
// the setter's flow when the device is away, the queue, and its replay.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

template <class Change>
class SpecialKeysPendingChanges {
public:
    using Send = std::function<bool(const Change&)>;

    // tag, setterFn and queueText name the owning class's log lines.
    SpecialKeysPendingChanges(const char* tag, const char* setterFn, const char* queueText)
        : tag_(tag), setter_fn_(setterFn), queue_text_(queueText) {}

    // Sends change now; when the device is away (NotConnected) queues it,
    // marks the feature pending and succeeds with a clear error record.
    bool set(Feature& feature, const Change& change, const Send& sendNow) {
        if (sendNow(change)) return true;
        if (thread_error().err != NotConnected) return false;
        xLogPrint(tag_, 2, setter_fn_, "%s", queue_text_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(change);
        }
        if (!feature.set_pending()) {
            xLogPrint(tag_, 2, setter_fn_, "set_pending failed");
            return false;
        }
        ThreadError::clear();
        return true;
    }

    // Sends every queued change in order. The first failure keeps the whole
    // queue for the next connection; success empties it (changes queued
    // meanwhile stay).
    bool replay(const Send& sendNow) {
        std::vector<Change> queued;
        {
            std::lock_guard<std::mutex> guard(lock_);
            queued = queue_;
        }
        for (const Change& change : queued) {
            if (!sendNow(change)) return false;
        }
        std::lock_guard<std::mutex> guard(lock_);
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queued.size()));
        return true;
    }

    std::vector<Change> queued() const {
        std::lock_guard<std::mutex> guard(lock_);
        return queue_;
    }

private:
    const char* const tag_;
    const char* const setter_fn_;
    const char* const queue_text_;
    mutable std::mutex lock_;
    std::vector<Change> queue_;
};

}  // namespace devio
