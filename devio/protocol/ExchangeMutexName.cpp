/*
 * Names the cross-process exchange mutex: one shared name for any receiver pid or the receiver bus
 * type, otherwise one per product id, each after the scope and a space when a scope is given.
 */
#include "devio/protocol/ExchangeMutexName.h"

#include <algorithm>
#include <cstdio>

#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio {

std::string ExchangeMutexName::for_device(std::uint16_t pid, int busType, const std::string& scope) {
    const std::string prefix = scope.empty() ? std::string() : scope + ' ';
    const bool receiver = std::find(kReceiverPids.begin(), kReceiverPids.end(), pid) != kReceiverPids.end();
    if (receiver || busType == kBusTypeReceiver) return prefix + kReceiverName;
    char text[16];
    // A 16-bit pid gives at most four hex digits, so pid 0x4082 becomes "devio_0x4082", well
    // inside the buffer.
    std::snprintf(text, sizeof text, "devio_0x%x", static_cast<unsigned>(pid));
    return prefix + text;
}

}  // namespace devio
