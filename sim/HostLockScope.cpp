/*
 * Draws twice from std::random_device, masks each draw to 32 bits and prints it as eight hex
 * digits.
 */
#include "sim/HostLockScope.h"

#include <cstdio>
#include <random>

namespace sim {

std::string HostLockScope::of(const char* kind) {
    std::random_device random;
    const unsigned long long high = random();
    const unsigned long long low = random();
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08llx%08llx", high & 0xffffffffULL, low & 0xffffffffULL);
    return std::string(kind) + '-' + digits;
}

}  // namespace sim
