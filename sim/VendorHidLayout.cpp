/*
 * Builds the simulated HID capability records. collection() fills one top-level collection from a
 * page, usage, report id and the two report lengths. The short and long vendor collections call it
 * with fixed values. The pointer collection is written out by hand and has no output report.
 */
#include "sim/VendorHidLayout.h"

namespace sim {

SimCollection VendorHidLayout::collection(std::uint16_t page, std::uint16_t usage, std::uint8_t reportId,
                                          std::uint16_t input, std::uint16_t output) {
    SimCollection c;
    c.caps.usagePage = page;
    c.caps.usage = usage;
    c.caps.inputReportLength = input;
    c.caps.outputReportLength = output;
    c.caps.numberLinkCollectionNodes = 1;
    c.caps.numberInputValueCaps = 1;
    c.caps.numberInputDataIndices = 1;
    // Input-only collections keep their output counts at zero and get no output value cap.
    if (output != 0) {
        c.caps.numberOutputValueCaps = 1;
        c.caps.numberOutputDataIndices = 1;
        // The third field is the output length less one, so 6 for the 7-byte short report and 19
        // for the 20-byte long one.
        c.caps.outputValueCaps.push_back({reportId, 8, static_cast<std::uint16_t>(output - 1), false, usage});
    }
    c.reportIds = {reportId};
    return c;
}

SimCollection VendorHidLayout::shortCollection() { return collection(0xFF00, 0x0001, 0x10, 7, 7); }

SimCollection VendorHidLayout::longCollection() { return collection(0xFF00, 0x0002, 0x11, 20, 20); }

SimCollection VendorHidLayout::pointerCollection() {
    SimCollection c;
    c.caps.usagePage = 0x0001;
    c.caps.usage = 0x0002;
    c.caps.inputReportLength = 8;
    c.caps.numberLinkCollectionNodes = 2;
    c.caps.numberInputButtonCaps = 1;
    c.caps.numberInputValueCaps = 3;
    c.caps.numberInputDataIndices = 19;
    c.reportIds = {0x01};
    return c;
}

// The interface number comes first, then its collections in order.
SimInterface VendorHidLayout::vendorInterface() { return {1, {shortCollection(), longCollection()}}; }

SimInterface VendorHidLayout::pointerInterface() { return {0, {pointerCollection()}}; }

}  // namespace sim
