/*
 * Compares replayed Tavro writes with recorded ones while tolerating the software-id nibble and a
 * ping's payload byte. Each successful match teaches a recorded-to-replayed mapping, which
 * persists across calls. translate() only applies mappings already learned, so the writes must
 * pass through matches() before their recorded answers are translated.
 */
#include "sim/TavroReplayVariance.h"

#include "sim/TavroFrame.h"

namespace sim {

namespace {

constexpr std::size_t kFunctionByte = 3;
constexpr std::size_t kPingPayload = 6;
constexpr std::uint8_t kErrorIndex = 0xFF;  // byte 2 of an error reply; its function byte moves one on

}  // namespace

bool TavroReplayVariance::isFrame(const std::vector<std::uint8_t>& report) {
    // A frame needs at least five bytes and a short or long report id. Any other report is
    // compared byte for byte.
    return report.size() > kFunctionByte + 1 && (report[0] == TavroFrame::kShortId || report[0] == TavroFrame::kLongId);
}

bool TavroReplayVariance::isPing(const std::vector<std::uint8_t>& report) {
    return isFrame(report) && report.size() > kPingPayload && report[2] == 0x00 &&
           TavroFrame::function(report) == 1;
}

bool TavroReplayVariance::matches(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual) {
    // A length mismatch or a non-frame falls back to exact equality.
    if (expected.size() != actual.size() || !isFrame(expected)) return expected == actual;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool swidByte = i == kFunctionByte;
        const bool pingByte = i == kPingPayload && isPing(expected);
        // At the function byte only the high nibble, the function, must agree.
        if (swidByte && (expected[i] >> 4) != (actual[i] >> 4)) return false;
        if (!swidByte && !pingByte && expected[i] != actual[i]) return false;
    }
    const std::uint8_t recorded = TavroFrame::swid(expected);
    const std::uint8_t replayed = TavroFrame::swid(actual);
    // Notifications carry software id 0 in both runs; requests never do.
    if ((recorded == 0) != (replayed == 0)) return false;
    const auto known = swids_.find(recorded);
    // A recorded id that is already mapped must map to the same replayed id again. After 3 -> 7,
    // recorded 3 with replayed 5 fails.
    if (known != swids_.end() && known->second != replayed) return false;
    for (const auto& [from, to] : swids_) {
        if (to == replayed && from != recorded) return false;  // two recorded ids cannot become one
    }
    // Learning happens only after every check passes, so a failed match leaves the mappings
    // unchanged. Id 0 is never stored.
    if (recorded != 0) swids_[recorded] = replayed;
    // Only the most recent ping pair is kept.
    if (isPing(expected)) ping_ = std::make_pair(expected[kPingPayload], actual[kPingPayload]);
    return true;
}

std::vector<std::uint8_t> TavroReplayVariance::translate(std::vector<std::uint8_t> answer) const {
    if (!isFrame(answer)) return answer;
    const bool error = answer[2] == kErrorIndex;
    // In an error reply the original function byte sits one position later, at byte 4, so the swid
    // is rewritten there.
    const std::size_t at = error ? kFunctionByte + 1 : kFunctionByte;
    if (answer.size() <= at) return answer;
    const auto swid = static_cast<std::uint8_t>(answer[at] & 0x0F);
    if (const auto found = swids_.find(swid); found != swids_.end()) {
        answer[at] = static_cast<std::uint8_t>((answer[at] & 0xF0) | found->second);
    }
    // The payload byte is replaced only when it equals the last recorded ping byte, and never in
    // error replies.
    if (!error && ping_ && isPing(answer) && answer[kPingPayload] == ping_->first) answer[kPingPayload] = ping_->second;
    return answer;
}

}  // namespace sim
