#pragma once
// The HID report descriptor of a simulated device's vendor interface, so a
// real kernel presents the same collections the simulated host does: one
// application collection per vendor collection, each with one report id
// carrying an input and an output field of equal length.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"

namespace e2e {

class VendorReportDescriptor {
public:
    // Empty (and the error says which collection) when a collection is not
    // a vendor collection of that shape.
    static std::optional<std::vector<std::uint8_t>> build(const sim::SimInterface& iface, std::string* error);
    // The first interface of a model whose collections are all vendor ones.
    static std::optional<sim::SimInterface> vendorInterface(const std::vector<sim::SimInterface>& interfaces);
    // Declared length of a report id (id byte included); 0 when undeclared.
    static std::uint16_t reportLength(const sim::SimInterface& iface, std::uint8_t reportId);
};

}  // namespace e2e
