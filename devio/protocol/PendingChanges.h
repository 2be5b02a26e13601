#pragma once
// The values a setting feature could not write while its device was away,
// replayed in order at the next connection (the device calls the feature's
// write_pending_changes, which calls replay). One object per setter:
//
//     PendingChanges<Byte> swaps_{*this, "Feature2005ButtonSwapCancel", "SetSwapMode",
//                                 "Feature 0x2005 caching pending change"};
//     bool SetSwapMode(Byte mode) { return swaps_.set(mode, [&](Byte m) { return SetSwapModeNow(m); }); }
//     bool write_pending_changes(bool) override { return swaps_.replay([&](Byte m) { return SetSwapModeNow(m); }); }
//
// Thread-safe; the writer runs without the queue's lock.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

template <class Value>
class PendingChanges {
public:
    using Writer = std::function<bool(const Value&)>;

    PendingChanges(Feature& feature, std::string className, const std::string& setter, std::string queueText)
        : feature_(feature),
          class_name_(std::move(className)),
          function_("devio::" + class_name_ + "::" + setter),
          queue_text_(std::move(queueText)) {}

    // Writes value now; when that fails because the device is not connected,
    // queues it, marks the feature pending and succeeds.
    bool set(const Value& value, const Writer& writeNow) {
        if (writeNow(value)) return true;
        if (thread_error().err != NotConnected) return false;
        xLogPrint(class_name_.c_str(), 2, function_.c_str(), "%s", queue_text_.c_str());
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(value);
        }
        if (!feature_.set_pending()) {
            xLogPrint(class_name_.c_str(), 2, function_.c_str(), "set_pending failed");
            return false;
        }
        ThreadError::clear();
        return true;
    }

    // Writes the queued values in order and drops each one written. A value
    // the device refuses is dropped too, logged, and the rest still go out;
    // the replay then returns false with the refusal's error. When the device
    // leaves meanwhile (NotConnected) it stops there and keeps the unsent
    // values for the next connection.
    bool replay(const Writer& writeNow) {
        const std::vector<Value> values = queued();
        std::size_t done = 0;
        ThreadError refusal;
        for (; done < values.size(); ++done) {
            if (writeNow(values[done])) continue;
            const ThreadError failure = thread_error();
            if (failure.err == NotConnected) break;
            xLogPrint(class_name_.c_str(), 1, function_.c_str(), "pending change refused by the device, dropped, err=%d",
                      static_cast<int>(failure.err));
            if (refusal.err == NoError) refusal = failure;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(done));
        }
        if (done < values.size()) return false;
        if (refusal.err == NoError) return true;
        set_thread_error(refusal.err, refusal.sys, refusal.str);
        return false;
    }

    std::vector<Value> queued() const {
        std::lock_guard<std::mutex> guard(lock_);
        return queue_;
    }

private:
    Feature& feature_;
    const std::string class_name_;
    const std::string function_;
    const std::string queue_text_;
    mutable std::mutex lock_;
    std::vector<Value> queue_;
};

}  // namespace devio
