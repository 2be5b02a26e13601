#pragma once
// A lock scope (devio::IHidHost::lockScope) for a host whose devices live in
// this process only: unlike any other host's, in this process or another.

#include <string>

namespace sim {

class HostLockScope {
public:
    // "<kind>-" and 16 random hex digits.
    static std::string of(const char* kind);
};

}  // namespace sim
