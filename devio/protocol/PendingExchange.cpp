/*
 * Coordinates one request and its reply between the requesting thread and the read thread, with
 * every field guarded by one mutex. The requester calls begin with the request and its match list,
 * then wait until a deadline. The read thread passes each report to offer, which completes the
 * exchange on an error reply, on a matching reply or, when the workaround allows it, on a reply to
 * the previous request. end closes the exchange and may remember it as the previous one.
 * read_completed_ starts true, so offers find nothing waiting until begin runs.
 */
#include "devio/protocol/PendingExchange.h"

#include "devio/protocol/TavroMessage.h"

namespace devio {

void PendingExchange::enable_workaround(bool enabled) {
    std::lock_guard<std::mutex> guard(lock_);
    workaround_enabled_ = enabled;
}

bool PendingExchange::workaround_enabled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return workaround_enabled_;
}

bool PendingExchange::workaround_active() const {
    std::lock_guard<std::mutex> guard(lock_);
    return workaround_active_;
}

bool PendingExchange::deactivate_workaround() {
    std::lock_guard<std::mutex> guard(lock_);
    const bool was = workaround_active_;
    workaround_active_ = false;
    return was;
}

// Clears the reply and the triggered flag so that wait reports only this exchange's outcome;
// setting read_completed_ to false is what lets offer accept reports.
void PendingExchange::begin(const std::vector<Byte>& request, const std::vector<int>& matchList) {
    std::lock_guard<std::mutex> guard(lock_);
    request_ = request;
    match_list_ = matchList;
    read_completed_ = false;
    reply_.reset();
    workaround_triggered_ = false;
}

PendingExchange::Outcome PendingExchange::wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers a completion that landed before the wait began; on timeout or abandon,
    // reply stays empty unless a report completed it.
    replied_.wait_until(guard, deadline, [this] { return read_completed_; });
    Outcome outcome;
    outcome.triggered = workaround_triggered_;
    outcome.reply = reply_;
    return outcome;
}

void PendingExchange::end(const std::vector<Byte>& request, const std::vector<int>& matchList) {
    std::lock_guard<std::mutex> guard(lock_);
    // With the workaround disabled the previous request is left as it was, not cleared.
    if (workaround_enabled_) {
        previous_request_ = request;
        previous_match_list_ = matchList;
    }
    request_.clear();
    match_list_.clear();
    // Later offers now return NotWaiting until the next begin.
    read_completed_ = true;
}

bool PendingExchange::completed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return read_completed_;
}

void PendingExchange::abandon() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        read_completed_ = true;
    }
    // Notifies after unlocking, like offer, so the woken waiter can take the lock at once.
    replied_.notify_all();
}

PendingExchange::Offer PendingExchange::offer(const std::vector<Byte>& report,
                                              const std::function<void()>& on_response) {
    Offer result = Offer::NotWaiting;
    {
        std::lock_guard<std::mutex> guard(lock_);
        result = offer_locked(report, on_response);
    }
    // Signalled after the lock is gone: the woken requester takes it at once.
    if (result == Offer::ErrorResponse || result == Offer::Response || result == Offer::Stale) replied_.notify_all();
    return result;
}

PendingExchange::Offer PendingExchange::offer_locked(const std::vector<Byte>& report,
                                                     const std::function<void()>& on_response) {
    if (read_completed_) return Offer::NotWaiting;
    if (request_.empty()) return Offer::NoRequest;
    // Error replies are tested first, so they complete the request even when header or payload
    // would not match.
    if (TavroMessage::error_reply_match(report, request_)) return complete_locked(report, Offer::ErrorResponse);
    const bool header = TavroMessage::header_match(report, request_);
    if (header && TavroMessage::payload_match(report, request_, match_list_)) {
        // Runs while read_completed_ is still false, so the exchange is open throughout the
        // callback.
        if (on_response) on_response();
        return complete_locked(report, Offer::Response);
    }
    // Example: end remembered R1, and begin opened R2. A late report matching R1 completes R2 as
    // Stale and sets workaround_active_. Further stale matches are refused until
    // deactivate_workaround clears that flag.
    if (workaround_enabled_ && !workaround_active_ && !previous_request_.empty() &&
        TavroMessage::header_match(report, previous_request_) &&
        TavroMessage::payload_match(report, previous_request_, previous_match_list_)) {
        workaround_active_ = true;
        workaround_triggered_ = true;
        return complete_locked(report, Offer::Stale);
    }
    // Only a report that failed every test reaches here; header tells which part of the match
    // failed.
    return header ? Offer::PayloadMismatch : Offer::HeaderMismatch;
}

PendingExchange::Offer PendingExchange::complete_locked(const std::vector<Byte>& report, Offer kind) {
    reply_ = report;
    read_completed_ = true;
    return kind;
}

}  // namespace devio
