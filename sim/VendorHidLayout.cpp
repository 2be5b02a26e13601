#include "sim/VendorHidLayout.h"

namespace sim {

namespace {

SimCollection vendorCollection(std::uint16_t usage, std::uint8_t reportId, std::uint16_t length) {
    SimCollection c;
    c.caps.usagePage = 0xFF00;
    c.caps.usage = usage;
    c.caps.inputReportLength = length;
    c.caps.outputReportLength = length;
    c.caps.numberLinkCollectionNodes = 1;
    c.caps.numberInputValueCaps = 1;
    c.caps.numberInputDataIndices = 1;
    c.caps.numberOutputValueCaps = 1;
    c.caps.numberOutputDataIndices = 1;
    c.caps.outputValueCaps.push_back({reportId, 8, static_cast<std::uint16_t>(length - 1), false, usage});
    c.reportIds = {reportId};
    return c;
}

}  // namespace

SimCollection VendorHidLayout::shortCollection() { return vendorCollection(0x0001, 0x10, 7); }

SimCollection VendorHidLayout::longCollection() { return vendorCollection(0x0002, 0x11, 20); }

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

SimInterface VendorHidLayout::vendorInterface() { return {1, {shortCollection(), longCollection()}}; }

SimInterface VendorHidLayout::pointerInterface() { return {0, {pointerCollection()}}; }

}  // namespace sim
