#pragma once
// The one request a device waits on, the report that completes it, and the
// stale-reply workaround state. The requester waits here; the read thread
// offers every report it could not otherwise place.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class PendingExchange {
public:
    enum class Offer {
        NotWaiting,       // no exchange waits
        NoRequest,        // waiting, but no request is pending
        ErrorResponse,    // completed by an error reply
        Response,         // completed by the reply
        Stale,            // completed by the reply to the previous request (workaround)
        HeaderMismatch,   // not ours: header differs
        PayloadMismatch,  // not ours: payload differs
    };

    struct Outcome {
        bool triggered = false;                 // completed by a stale reply
        std::optional<std::vector<Byte>> reply;  // the completing report
    };

    void enable_workaround(bool enabled);
    bool workaround_enabled() const;
    bool workaround_active() const;
    // Returns whether it was active.
    bool deactivate_workaround();

    void begin(const std::vector<Byte>& request, const std::vector<int>& matchList);
    // Waits until the request completes, is abandoned, or the deadline passes.
    Outcome wait(std::chrono::steady_clock::time_point deadline);
    // No exchange waits any more; remembers request and match list while the workaround is enabled.
    void end(const std::vector<Byte>& request, const std::vector<int>& matchList);
    // The request has its outcome (or none is pending).
    bool completed() const;
    // Ends any wait at once, without a reply.
    void abandon();

    // on_response runs under the exchange lock just before a matching reply completes the request.
    Offer offer(const std::vector<Byte>& report, const std::function<void()>& on_response);

private:
    Offer offer_locked(const std::vector<Byte>& report, const std::function<void()>& on_response);
    // Completes the request; the caller signals the requester once the lock is released.
    Offer complete_locked(const std::vector<Byte>& report, Offer kind);

    mutable std::mutex lock_;
    std::condition_variable replied_;
    std::vector<Byte> request_;
    std::vector<int> match_list_;
    bool read_completed_ = true;
    std::optional<std::vector<Byte>> reply_;
    bool workaround_enabled_ = false;
    bool workaround_active_ = false;
    bool workaround_triggered_ = false;
    std::vector<Byte> previous_request_;
    std::vector<int> previous_match_list_;
};

}  // namespace devio
