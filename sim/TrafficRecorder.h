#pragma once
// Records every report that crosses the simulated host, with its direction
// and time, and writes it as a text trace.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class TrafficDirection { ToDevice, FromDevice };

struct TrafficEntry {
    std::chrono::steady_clock::duration at{};  // since the recorder was made
    TrafficDirection direction = TrafficDirection::ToDevice;
    std::uint16_t productId = 0;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

class TrafficRecorder {
public:
    TrafficRecorder();

    void record(TrafficDirection direction, std::uint16_t productId, const std::string& path,
                const std::vector<std::uint8_t>& bytes);
    std::vector<TrafficEntry> entries() const;
    void clear();

    // Also appends each new entry to this file as it is recorded; false when
    // the file cannot be opened.
    bool streamTo(const std::string& file);
    // Writes every entry so far; false on a write error.
    bool writeTrace(const std::string& file) const;

    // "+0.012345 W pid=0x0001 <path> 10 ff 00 0f 00 01 00"
    static std::string formatLine(const TrafficEntry& entry);

private:
    const std::chrono::steady_clock::time_point origin_;
    mutable std::mutex mutex_;
    std::vector<TrafficEntry> entries_;
    std::ofstream stream_;
};

}  // namespace sim
