/*
 * Writes a HID report descriptor for a simulated interface, one application collection per
 * simulated collection, after vendorShaped confirms each collection fits the single pattern
 * collection() emits. The build fails as a whole at the first collection that does not fit, and
 * writes an error naming it. The same shape test picks a model's first all-vendor interface.
 * reportLength looks up the declared length of a report id.
 */
#include "tests/e2e/VendorReportDescriptor.h"

#include <algorithm>

namespace e2e {

namespace {

constexpr std::uint16_t kFirstVendorPage = 0xFF00;

bool vendorShaped(const sim::SimCollection& c) {
    const auto& caps = c.caps;
    // The lengths must be equal and at least 2. The value count is the length minus the id byte
    // and must fit the one-byte Report Count item, so the length is at most 256.
    return caps.usagePage >= kFirstVendorPage && c.reportIds.size() == 1 && caps.outputValueCaps.size() == 1 &&
           caps.outputButtonCaps.empty() && caps.outputValueCaps[0].reportId == c.reportIds[0] &&
           caps.outputValueCaps[0].bitSize == 8 && caps.outputReportLength >= 2 &&
           caps.inputReportLength == caps.outputReportLength &&
           caps.outputValueCaps[0].reportCount == caps.outputReportLength - 1 && caps.outputReportLength - 1 <= 0xFF;
}

void usage(std::vector<std::uint8_t>& out, std::uint16_t value) {
    // Values up to 0xFF use the one-byte Usage item 0x09. Larger ones use 0x0A with two bytes, low
    // first, so 0x0302 becomes 0A 02 03.
    if (value <= 0xFF) {
        out.insert(out.end(), {0x09, static_cast<std::uint8_t>(value)});
    } else {
        out.insert(out.end(), {0x0A, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
}

void collection(std::vector<std::uint8_t>& out, const sim::SimCollection& c) {
    const auto& caps = c.caps;
    // Usage Page always takes two bytes, low first: 0xFF00 becomes 06 00 FF.
    out.insert(out.end(), {0x06, static_cast<std::uint8_t>(caps.usagePage), static_cast<std::uint8_t>(caps.usagePage >> 8)});
    usage(out, caps.usage);
    out.insert(out.end(), {0xA1, 0x01,                    // Collection (Application)
                           0x85, c.reportIds[0],          //   Report ID
                           0x75, 0x08,                    //   Report Size (8)
                           0x95, static_cast<std::uint8_t>(caps.outputReportLength - 1),  // Report Count
                           0x15, 0x00,                    //   Logical Minimum (0)
                           0x26, 0xFF, 0x00});            //   Logical Maximum (255)
    // The usage is repeated before the Input and the Output items so each field carries the
    // collection's usage.
    usage(out, caps.usage);
    out.insert(out.end(), {0x81, 0x02});  // Input (Data, Variable)
    usage(out, caps.usage);
    out.insert(out.end(), {0x91, 0x02});  // Output (Data, Variable)
    out.push_back(0xC0);                  // End Collection
}

}  // namespace

std::optional<std::vector<std::uint8_t>> VendorReportDescriptor::build(const sim::SimInterface& iface,
                                                                       std::string* error) {
    // error is written without a null test, so callers must pass a valid pointer.
    if (iface.collections.empty()) {
        *error = "interface " + std::to_string(iface.number) + " has no collections";
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < iface.collections.size(); ++k) {
        if (!vendorShaped(iface.collections[k])) {
            *error = "collection " + std::to_string(k) + " of interface " + std::to_string(iface.number) +
                     " is not a vendor collection with one report id";
            return std::nullopt;
        }
        collection(out, iface.collections[k]);
    }
    // Collections are appended in interface order, so the parsed order matches the simulated one.
    return out;
}

std::optional<sim::SimInterface> VendorReportDescriptor::vendorInterface(const std::vector<sim::SimInterface>& interfaces) {
    const auto it = std::find_if(interfaces.begin(), interfaces.end(), [](const sim::SimInterface& i) {
        return !i.collections.empty() && std::all_of(i.collections.begin(), i.collections.end(), vendorShaped);
    });
    if (it == interfaces.end()) return std::nullopt;
    return *it;
}

// Returns the output length of the first collection listing the id. For vendor-shaped collections
// the input length is equal.
std::uint16_t VendorReportDescriptor::reportLength(const sim::SimInterface& iface, std::uint8_t reportId) {
    for (const auto& c : iface.collections) {
        if (std::find(c.reportIds.begin(), c.reportIds.end(), reportId) != c.reportIds.end()) {
            return c.caps.outputReportLength;
        }
    }
    return 0;
}

}  // namespace e2e
