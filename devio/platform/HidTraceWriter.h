#pragma once
// Writes a HID trace (format in HidTrace.h) line by line to a sink, each line
// stamped with the time since the writer was made. Safe from any thread;
// lines keep the order in which the writer's lock was taken.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "devio/platform/HidTracePathReducer.h"

namespace devio {

class HidTraceWriter {
public:
    // Takes one or more whole lines; false when they could not be kept.
    using Sink = std::function<bool(std::string_view)>;

    // source: what the trace was recorded from, said in a comment line of
    // the header when not empty.
    explicit HidTraceWriter(Sink sink, std::string_view source = {});
    HidTraceWriter(const HidTraceWriter&) = delete;
    HidTraceWriter& operator=(const HidTraceWriter&) = delete;

    // Everything a trace line needs, written under the writer's lock.
    class Lines {
    public:
        // "<keyword> <rest>" after the time stamp.
        void add(std::string_view keyword, std::string_view rest);
        // The reduced, token-encoded form of a host text.
        std::string path(std::string_view hostText);
        // Like add(), but only the first time this exact line comes.
        void addOnce(std::string_view keyword, std::string_view rest);
        // True the first time this key is asked for.
        bool first(std::string key);

    private:
        friend class HidTraceWriter;
        explicit Lines(HidTraceWriter& writer) : writer_(writer) {}
        HidTraceWriter& writer_;
    };

    // Runs fill under the lock: its lines stay together and in order with
    // whatever the caller does inside (such as a write whose answer another
    // thread is about to record).
    void with(const std::function<void(Lines&)>& fill);
    std::uint64_t nextHandle();
    // False once the sink refused a line.
    bool healthy() const;

private:
    void emitLocked(std::string_view keyword, std::string_view rest);

    const Sink sink_;
    const std::chrono::steady_clock::time_point origin_;
    mutable std::recursive_mutex mutex_;
    HidTracePathReducer reducer_;
    std::set<std::string> once_;
    std::uint64_t handles_ = 0;
    bool healthy_ = true;
};

}  // namespace devio
