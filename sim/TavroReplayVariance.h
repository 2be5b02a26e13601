#pragma once
// What may differ between a recorded Tavro 2.0 request and the same request
// in a replay, because the program draws it at random each run: the
// software id (the low nibble of the function byte) and the payload byte of
// a ping (root feature, function 1), which the device echoes. A replay
// learns the pairs (recorded value -> replayed value) from the writes and
// rewrites the recorded answers with them.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

class TavroReplayVariance {
public:
    // True when actual is expected but for the random parts, with the
    // software ids consistent with those seen before; then learns them.
    bool matches(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual);
    // A recorded answer as the device would have sent it in this run.
    std::vector<std::uint8_t> translate(std::vector<std::uint8_t> answer) const;

private:
    static bool isFrame(const std::vector<std::uint8_t>& report);
    static bool isPing(const std::vector<std::uint8_t>& report);

    std::map<std::uint8_t, std::uint8_t> swids_;  // recorded -> replayed
    std::optional<std::pair<std::uint8_t, std::uint8_t>> ping_;  // the last ping's byte: recorded, replayed
};

}  // namespace sim
