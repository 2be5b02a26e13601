#pragma once
// Name of the cross-process mutex that serialises exchanges with a device:
// every device behind a receiver shares one; a directly attached device has
// one per product id.

#include <cstdint>
#include <string>

namespace devio {

class ExchangeMutexName {
public:
    static constexpr const char* kReceiverName = "BrisVarnel";

    // "BrisVarnel" for receiver products and bus type 1, else "devio_0x" + pid
    // in lower-case hex; after the host's lock scope and a space when there is one.
    static std::string for_device(std::uint16_t pid, int busType, const std::string& scope = {});
};

}  // namespace devio
