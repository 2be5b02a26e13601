#pragma once
// Waiting for something another thread or process brings about. The limit
// only bounds a failing test: a passing one returns as soon as it holds.

#include <chrono>
#include <functional>
#include <thread>

namespace devio::test {

// Generous: conditions that normally hold within milliseconds, on a loaded
// or sanitised machine.
inline constexpr std::chrono::seconds kWaitLimit{20};

inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace devio::test
