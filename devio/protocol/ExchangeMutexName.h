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

    // "BrisVarnel" for receiver products and bus type 1, else "devio_0x" + pid in lower-case hex.
    static std::string for_device(std::uint16_t pid, int busType);
};

}  // namespace devio
