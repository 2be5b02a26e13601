#pragma once
// What a test subscriber heard, one line per event, from whatever thread
// the event came on.

#include <mutex>
#include <string>
#include <vector>

namespace devio::test {

class EventLines {
public:
    void add(std::string line) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> all() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace devio::test
