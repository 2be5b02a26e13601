/*
 * Implements the special-keys requests: the control count from function 0 and one control's info
 * from function 1, both asked with caching enabled. It also decodes a control's two big-endian ids
 * and flag byte, and reads the four control ids a key report carries. Every exchange goes through
 * InputFeatureRequests::get, so a reply too short for its minimum fails with
 * CommandResponseTooShort before any byte is read.
 */
#include "devio/features/SpecialKeysRequests.h"

#include "devio/features/InputFeatureRequests.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

namespace {

constexpr int kGetCount = 0;
constexpr int kGetCtrlIdInfo = 1;
constexpr std::size_t kControlsPerReport = 4;

}  // namespace

bool SpecialKeysRequests::getCount(Feature& feature, const char* tag, const char* fn, int* count) {
    std::vector<Byte> reply;
    // The minimum of 1 makes reply[0] safe to read.
    if (!InputFeatureRequests::get(feature, kGetCount, {}, true, 1, reply)) return false;
    if (count != nullptr) *count = reply[0];
    xLogPrint(tag, 3, fn, "%s::GetCount(*count = %d)", tag, reply[0]);
    return true;
}

bool SpecialKeysRequests::getCtrlIdInfo(Feature& feature, int index, std::size_t length, std::vector<Byte>& reply) {
    if (!InputFeatureRequests::get(feature, kGetCtrlIdInfo, {static_cast<Byte>(index)}, true, kCtrlIdInfoLength,
                                   reply)) {
        return false;
    }
    // The reply is at least kCtrlIdInfoLength bytes long. This call trims it to length, or pads it
    // with zeros when length is larger.
    reply.resize(length, 0);
    return true;
}

bool SpecialKeysRequests::getCtrlIdInfo(Feature& feature, int index, int* ctrlId, int* secondId,
                                        unsigned char* flags) {
    std::vector<Byte> reply;
    if (!getCtrlIdInfo(feature, index, kCtrlIdInfoLength, reply)) return false;
    readCtrlIdInfo(reply, ctrlId, secondId, flags);
    return true;
}

void SpecialKeysRequests::readCtrlIdInfo(const std::vector<Byte>& reply, int* ctrlId, int* secondId,
                                         unsigned char* flags) {
    // Reads bytes 0..1 as the control id, 2..3 as the second id, and byte 4 as the flags.
    if (ctrlId != nullptr) *ctrlId = InputFeatureRequests::word(reply, 0);
    if (secondId != nullptr) *secondId = InputFeatureRequests::word(reply, 2);
    if (flags != nullptr) *flags = reply[4];
}

std::vector<unsigned int> SpecialKeysRequests::controls(const std::vector<Byte>& params) {
    std::vector<unsigned int> out;
    // A report shorter than kKeyReportLength yields no controls. Otherwise the words at bytes 0,
    // 2, 4 and 6 are read, so params starting 00 50 00 51 give 0x50 then 0x51.
    if (params.size() < kKeyReportLength) return out;
    for (std::size_t k = 0; k < kControlsPerReport; ++k) out.push_back(InputFeatureRequests::word(params, 2 * k));
    return out;
}

}  // namespace devio
