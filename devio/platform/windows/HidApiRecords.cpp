/*
 * Turns what the HID API, SetupAPI and cfgmgr32 hand back into the library's HID types. Paths and
 * instance ids become lower-case UTF-8, attributes and collection caps are copied field by field,
 * and a product string is bounded by its buffer. Configuration manager codes are mapped to Win32
 * errors. Each function is a pure conversion that makes no host calls.
 */
#include "devio/platform/windows/HidApiRecords.h"

#include <cfgmgr32.h>

#include <algorithm>

#include "devio/platform/HidText.h"
#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

HidValueCap valueCap(const HIDP_VALUE_CAPS& raw) {
    HidValueCap cap;
    cap.reportId = raw.ReportID;
    cap.bitSize = raw.BitSize;
    cap.reportCount = raw.ReportCount;
    cap.isRange = raw.IsRange != FALSE;
    // A range cap reports its first usage, UsageMin; a single cap reports its Usage.
    cap.usage = cap.isRange ? raw.Range.UsageMin : raw.NotRange.Usage;
    return cap;
}

HidButtonCap buttonCap(const HIDP_BUTTON_CAPS& raw) {
    HidButtonCap cap;
    cap.reportId = raw.ReportID;
    cap.isRange = raw.IsRange != FALSE;
    cap.usage = cap.isRange ? raw.Range.UsageMin : raw.NotRange.Usage;
    return cap;
}

}  // namespace

std::string HidApiRecords::devicePath(const wchar_t* detailPath) {
    // Lower-casing lets paths compare equal however the host spells them.
    if (detailPath == nullptr) return {};
    return hidtext::lowerCase(WideText::toUtf8(detailPath));
}

HidAttributes HidApiRecords::attributes(const HIDD_ATTRIBUTES& raw) {
    HidAttributes attributes;
    attributes.vendorId = raw.VendorID;
    attributes.productId = raw.ProductID;
    attributes.version = raw.VersionNumber;
    return attributes;
}

HidCollectionCaps HidApiRecords::collection(const HIDP_CAPS& caps, const std::vector<HIDP_VALUE_CAPS>& outputValues,
                                            const std::vector<HIDP_BUTTON_CAPS>& outputButtons) {
    HidCollectionCaps c;
    c.usagePage = caps.UsagePage;
    c.usage = caps.Usage;
    c.inputReportLength = caps.InputReportByteLength;
    c.outputReportLength = caps.OutputReportByteLength;
    c.featureReportLength = caps.FeatureReportByteLength;
    c.numberLinkCollectionNodes = caps.NumberLinkCollectionNodes;
    c.numberInputButtonCaps = caps.NumberInputButtonCaps;
    c.numberInputValueCaps = caps.NumberInputValueCaps;
    c.numberInputDataIndices = caps.NumberInputDataIndices;
    c.numberOutputButtonCaps = caps.NumberOutputButtonCaps;
    c.numberOutputValueCaps = caps.NumberOutputValueCaps;
    c.numberOutputDataIndices = caps.NumberOutputDataIndices;
    // Only output caps are kept, and no more than both the vector's size and the count in caps
    // allow. For example, 5 values with NumberOutputValueCaps 3 give 3, and 2 values with a count
    // of 3 give 2.
    const std::size_t values = std::min<std::size_t>(outputValues.size(), caps.NumberOutputValueCaps);
    const std::size_t buttons = std::min<std::size_t>(outputButtons.size(), caps.NumberOutputButtonCaps);
    for (std::size_t i = 0; i < values; ++i) c.outputValueCaps.push_back(valueCap(outputValues[i]));
    for (std::size_t i = 0; i < buttons; ++i) c.outputButtonCaps.push_back(buttonCap(outputButtons[i]));
    return c;
}

std::u16string HidApiRecords::productString(const wchar_t* buffer, std::size_t bufferBytes) {
    std::u16string text;
    if (buffer == nullptr) return text;
    // Copying stops at the first NUL or at the buffer's end, and an odd trailing byte is dropped,
    // so 7 bytes give at most 3 units.
    const std::size_t units = bufferBytes / sizeof(wchar_t);
    for (std::size_t i = 0; i < units && buffer[i] != L'\0'; ++i) text.push_back(static_cast<char16_t>(buffer[i]));
    return text;
}

HostError HidApiRecords::configManagerError(unsigned long configRet) {
    // Each CR_ code maps onto the nearest Win32 error, so callers see one kind of host error; the
    // four invalid-argument codes share ERROR_INVALID_PARAMETER.
    switch (configRet) {
        case CR_SUCCESS: return ERROR_SUCCESS;
        case CR_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
        case CR_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
        case CR_INVALID_POINTER:
        case CR_INVALID_FLAG:
        case CR_INVALID_DEVINST:
        case CR_INVALID_DEVICE_ID: return ERROR_INVALID_PARAMETER;
        case CR_BUFFER_SMALL: return ERROR_INSUFFICIENT_BUFFER;
        // No such node, no parent (a root): the instance is not there to ask about.
        default: return ERROR_NOT_FOUND;
    }
}

std::string HidApiRecords::instanceId(const wchar_t* id) {
    if (id == nullptr) return {};
    return hidtext::lowerCase(WideText::toUtf8(id));
}

}  // namespace devio::platform
