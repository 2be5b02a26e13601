/*
 * Keeps a time-stamped in-memory log of reports to and from simulated devices, guarded by one
 * mutex. Each entry can also be mirrored to a stream file as it arrives, and writeTrace dumps a
 * snapshot later in the same line format. Times count from construction on the steady clock.
 */
#include "sim/TrafficRecorder.h"

#include <cstdio>

namespace sim {

TrafficRecorder::TrafficRecorder() : origin_(std::chrono::steady_clock::now()) {}

void TrafficRecorder::record(TrafficDirection direction, std::uint16_t productId, const std::string& path,
                             const std::vector<std::uint8_t>& bytes) {
    // The timestamp is taken before locking, so stored order follows lock order, not necessarily
    // timestamp order.
    TrafficEntry e{std::chrono::steady_clock::now() - origin_, direction, productId, path, bytes};
    std::lock_guard lock(mutex_);
    if (stream_.is_open()) {
        stream_ << formatLine(e) << '\n';
        // Flushing after each line keeps the file current while recording continues.
        stream_.flush();
    }
    entries_.push_back(std::move(e));
}

std::vector<TrafficEntry> TrafficRecorder::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void TrafficRecorder::clear() {
    std::lock_guard lock(mutex_);
    // Clearing entries leaves the stream file untouched.
    entries_.clear();
}

bool TrafficRecorder::streamTo(const std::string& file) {
    std::lock_guard lock(mutex_);
    // Closing and resetting the error state let a new file open after an earlier one or a failed
    // open. The new file is truncated.
    stream_.close();
    stream_.clear();
    stream_.open(file, std::ios::out | std::ios::trunc);
    return stream_.is_open();
}

bool TrafficRecorder::writeTrace(const std::string& file) const {
    // Copies the entries under the lock, then writes the file without holding it.
    const auto all = entries();
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) return false;
    for (const auto& e : all) out << formatLine(e) << '\n';
    out.flush();
    return static_cast<bool>(out);
}

std::string TrafficRecorder::formatLine(const TrafficEntry& entry) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(entry.at).count();
    char head[64];
    // For 1,234,567 microseconds written to product 0x0005, the line starts "+1.234567 W
    // pid=0x0005 ". The path follows, then each byte as " xx".
    std::snprintf(head, sizeof head, "+%lld.%06lld %c pid=0x%04x ", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000), entry.direction == TrafficDirection::ToDevice ? 'W' : 'R',
                  entry.productId);
    std::string line = head + entry.path;
    char byte[4];
    for (const auto b : entry.bytes) {
        std::snprintf(byte, sizeof byte, " %02x", b);
        line += byte;
    }
    return line;
}

}  // namespace sim
