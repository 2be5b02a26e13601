/*
 * Implements the onboard profiles feature: onboard mode, the active profile and its resolution,
 * reads and writes of profile memory in 16-byte chunks, CRCs and macros. Each method builds
 * big-endian parameters with hi and lo and sends one request through request, which logs failures,
 * and checks reply length with atLeast. BeginWrite, WriteData and EndWrite are separate requests,
 * and the class holds no state between them, so their order rests with the caller. Notifications
 * for functions 0 and 1 are forwarded to Report subscribers.
 */
#include "devio/features/Feature8100OnboardProfiles.h"

#include <string>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature8100OnboardProfiles";
// GetOnboardProfilesInfo reads reply bytes 0 to 9, so it needs ten.
constexpr std::size_t kInfoLength = 10;
// The size of each ReadData result and of each padded WriteData payload.
constexpr std::size_t kDataLength = 16;

// hi and lo split the low 16 bits of v into big-endian bytes: 0x0102 gives 0x01 and 0x02. Higher
// bits are dropped.
Byte hi(int v) { return static_cast<Byte>(v >> 8); }
Byte lo(int v) { return static_cast<Byte>(v); }

}  // namespace

DEVIO_REGISTER_FEATURE(Feature8100OnboardProfiles, 8100);

Feature8100OnboardProfiles::Feature8100OnboardProfiles(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature8100OnboardProfiles::kFeatureId, index, std::move(device)) {}

// The qualified log name is built only on failure. The reply is left as sendFeatureCommand filled
// it.
bool Feature8100OnboardProfiles::request(const char* operation, int function, const std::vector<Byte>& params,
                                         std::vector<Byte>& reply) {
    if (sendFeatureCommand(function, params, reply, false)) return true;
    const std::string qualified = std::string("devio::Feature8100OnboardProfiles::") + operation;
    xLogPrint(kTag, 3, qualified.c_str(), "Feature8100OnboardProfiles::%s failed", operation);
    return false;
}

// Sets CommandResponseTooShort when the reply is short, so callers can just return false.
bool Feature8100OnboardProfiles::atLeast(const std::vector<Byte>& reply, std::size_t needed) {
    if (reply.size() >= needed) return true;
    set_thread_error(CommandResponseTooShort);
    return false;
}

bool Feature8100OnboardProfiles::GetOnboardProfilesInfo(OnboardProfilesInfo* info) {
    std::vector<Byte> r;
    if (!request("GetOnboardProfilesInfo", 0, {}, r) || !atLeast(r, kInfoLength)) return false;
    if (info != nullptr) {
        info->info0 = r[0];
        info->info1 = r[1];
        info->info2 = r[2];
        info->info3 = r[3];
        info->info4 = r[4];
        info->info5 = r[5];
        info->info6 = r[6];
        // info7 is big-endian from bytes 7 and 8: 0x01, 0x2C gives 300.
        info->info7 = r[7] << 8 | r[8];
        // Byte 9 packs two 2-bit fields. Bits 0-1 equal to 2 set modeFlagA, and bits 2-3 equal to
        // 2 (0x08) set modeFlagB. For example, 0x0A sets both, while 0x01 or 0x03 sets neither.
        info->modeFlagA = (r[9] & 0x03) == 0x02;
        info->modeFlagB = (r[9] & 0x0C) == 0x08;
    }
    xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::GetOnboardProfilesInfo",
              "Feature8100OnboardProfiles::GetOnboardProfilesInfo(info6 = %d, info7 = %d)", r[6], r[7] << 8 | r[8]);
    return true;
}

bool Feature8100OnboardProfiles::SetOnboardMode(bool onboard) {
    std::vector<Byte> r;
    // Host mode is 2, not 0.
    return request("SetOnboardMode", 1, {static_cast<Byte>(onboard ? 1 : 2)}, r);
}

bool Feature8100OnboardProfiles::IsOnboardMode(bool* onboard) {
    std::vector<Byte> r;
    if (!request("IsOnboardMode", 2, {}, r) || !atLeast(r, 1)) return false;
    // Only reply value 1 counts as onboard; 2 or any other value reads as host mode.
    if (onboard != nullptr) *onboard = r[0] == 1;
    xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::IsOnboardMode",
              "Feature8100OnboardProfiles::IsOnboardMode returned %d", r[0]);
    return true;
}

bool Feature8100OnboardProfiles::SetActiveProfile(int profile) {
    std::vector<Byte> r;
    // The profile goes out as two big-endian bytes: profile 0x0101 becomes 0x01, 0x01.
    return request("SetActiveProfile", 3, {hi(profile), lo(profile)}, r);
}

bool Feature8100OnboardProfiles::GetActiveProfile(int* profile) {
    std::vector<Byte> r;
    if (!request("GetActiveProfile", 4, {}, r) || !atLeast(r, 2)) return false;
    // The active profile comes back big-endian in bytes 0 and 1.
    const int active = r[0] << 8 | r[1];
    if (profile != nullptr) *profile = active;
    xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::GetActiveProfile",
              "Feature8100OnboardProfiles::GetActiveProfile returned 0x%x", static_cast<unsigned>(active));
    return true;
}

bool Feature8100OnboardProfiles::ReadData(int sector, int sectorAddr, std::vector<Byte>* data) {
    std::vector<Byte> r;
    // Four parameter bytes: sector, then address within it, each big-endian.
    if (!request("ReadData", 5, {hi(sector), lo(sector), hi(sectorAddr), lo(sectorAddr)}, r)) return false;
    if (r.size() < kDataLength) {
        xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::ReadData",
                  "Feature8100OnboardProfiles::ReadData returned too few bytes (%d)", static_cast<int>(r.size()));
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Reply bytes past 16 are dropped: a 20-byte reply yields its first 16.
    if (data != nullptr) data->assign(r.begin(), r.begin() + kDataLength);
    xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::ReadData",
              "Feature8100OnboardProfiles::ReadData read %d bytes from sector %d sectorAddr %d",
              static_cast<int>(kDataLength), sector, sectorAddr);
    return true;
}

bool Feature8100OnboardProfiles::BeginWrite(int sector, int sectorAddr, int count) {
    std::vector<Byte> r;
    return request("BeginWrite", 6, {hi(sector), lo(sector), hi(sectorAddr), lo(sectorAddr), hi(count), lo(count)},
                   r);
}

bool Feature8100OnboardProfiles::WriteData(const std::vector<Byte>& data, int* result) {
    // Empty payloads, or payloads over 16 bytes, are rejected before anything is sent.
    if (data.empty() || data.size() > kDataLength) {
        xLogPrint(kTag, 3, "devio::Feature8100OnboardProfiles::WriteData",
                  "Feature8100OnboardProfiles::WriteData invalid parameter");
        set_thread_error(ValueSizeMismatch);
        return false;
    }
    std::vector<Byte> padded = data;
    // Short payloads are zero-padded: 3 data bytes go out followed by 13 zeros.
    padded.resize(kDataLength, 0);
    std::vector<Byte> r;
    if (!request("WriteData", 7, padded, r) || !atLeast(r, 2)) return false;
    // The write result is the big-endian value of reply bytes 0 and 1.
    if (result != nullptr) *result = r[0] << 8 | r[1];
    return true;
}

bool Feature8100OnboardProfiles::EndWrite() {
    std::vector<Byte> r;
    return request("EndWrite", 8, {}, r);
}

bool Feature8100OnboardProfiles::ExecuteMacro(int a, int b) {
    std::vector<Byte> r;
    return request("ExecuteMacro", 9, {hi(a), lo(a), hi(b), lo(b)}, r);
}

bool Feature8100OnboardProfiles::GetCRC(int sector, std::vector<Byte>* reply) {
    std::vector<Byte> r;
    if (!request("GetCRC", 10, {hi(sector), lo(sector)}, r)) return false;
    // The whole reply is handed back, without a length check.
    if (reply != nullptr) *reply = r;
    return true;
}

bool Feature8100OnboardProfiles::GetActiveProfileResolution(int* value) {
    std::vector<Byte> r;
    if (!request("GetActiveProfileResolution", 11, {}, r) || !atLeast(r, 1)) return false;
    // The resolution value is the single reply byte 0.
    if (value != nullptr) *value = r[0];
    return true;
}

bool Feature8100OnboardProfiles::SetActiveProfileResolution(int value) {
    std::vector<Byte> r;
    // Only the low byte of value is sent: 300 goes out as 44.
    return request("SetActiveProfileResolution", 12, {static_cast<Byte>(value)}, r);
}

void Feature8100OnboardProfiles::handleFeatureReport(int function, const std::vector<Byte>& params) {
    using Report = IFeature8100OnboardProfiles::Report;
    // Notifications of other functions, or too short for their function, are dropped silently and
    // set no thread error.
    if (function == 0 && params.size() >= 2) {
        // The profile id is big-endian in params bytes 0 and 1.
        const ProfileId profile = params[0] << 8 | params[1];
        Producer<Report>::produce([profile](Report* s) { s->onProfileActivated(profile); },
                                  "Feature8100OnboardProfiles::Report::onProfileActivated");
    } else if (function == 1 && !params.empty()) {
        const int value = params[0];
        Producer<Report>::produce([value](Report* s) { s->onActiveProfileResolutionChanged(value); },
                                  "Feature8100OnboardProfiles::Report::onActiveProfileResolutionChanged");
    }
}

}  // namespace devio
