#pragma once
/// \file
/// One queued delivery for a subscriber that asked for run-loop delivery.

#include <functional>
#include <string>

namespace devio {

struct RunLoopItem {
    std::function<void()> call;          // runs the subscriber's handler with the bound arguments
    const void* subscriber = nullptr;    // the subscriber the call is for
    const void* producer_tag = nullptr;  // identity of the producer that queued it
    std::string name;                    // event name, for log lines only
};

}  // namespace devio
