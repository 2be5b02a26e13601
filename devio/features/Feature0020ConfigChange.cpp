/*
 * Implements the configuration change feature: GetCookie reads a 16-bit cookie with function 0 and
 * SetCookie writes one with function 1, both bypassing the cache. Unsolicited function 1 reports
 * carry a cookie with the sender's software id and are handed to ConfigReport subscribers through
 * the Producer base.
 */
#include "devio/features/Feature0020ConfigChange.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature0020ConfigChange";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0020ConfigChange, 0020);

Feature0020ConfigChange::Feature0020ConfigChange(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature0020ConfigChange::kFeatureId, index, std::move(device)) {}

bool Feature0020ConfigChange::GetCookie(unsigned short* cookie) {
    std::vector<Byte> reply;
    // The cache is bypassed because other software can change the cookie, as the function 1
    // reports handled below show.
    if (!sendFeatureCommand(0, {}, reply, false)) return false;
    if (reply.size() < 2) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // Big-endian: reply bytes 0x12 0x34 give cookie 0x1234.
    const auto value = static_cast<unsigned short>(reply[0] << 8 | reply[1]);
    if (cookie != nullptr) *cookie = value;
    xLogPrint(kTag, 2, "devio::Feature0020ConfigChange::GetCookie", "Feature0020ConfigChange::GetCookie(*cookie = 0x%04x)",
              value);
    return true;
}

bool Feature0020ConfigChange::SetCookie(unsigned short cookie) {
    xLogPrint(kTag, 2, "devio::Feature0020ConfigChange::SetCookie", "Feature0020ConfigChange::SetCookie(cookie = 0x%04x)",
              cookie);
    std::vector<Byte> reply;
    // The cookie goes out high byte first, the order GetCookie reads it in.
    return sendFeatureCommand(1, {static_cast<Byte>(cookie >> 8), static_cast<Byte>(cookie & 0xFF)}, reply, false);
}

void Feature0020ConfigChange::handleUnexpectedResponse(unsigned function, unsigned swid,
                                                       const std::vector<Byte>& params) {
    xLogPrint(kTag, 2, "devio::Feature0020ConfigChange::onUnexpectedResponse",
              "Feature0020ConfigChange::onUnexpectedResponse(func=%d, swid=0x%x)", static_cast<int>(function), swid);
    // Only function 1 reports with at least two parameter bytes are forwarded; anything else is
    // logged and dropped.
    if (function != 1 || params.size() < 2) return;
    const auto cookie = static_cast<unsigned short>(params[0] << 8 | params[1]);
    // swid and cookie are captured by value, so every subscriber receives the same pair.
    Producer<IFeature0020ConfigChange::ConfigReport>::produce(
        [swid, cookie](IFeature0020ConfigChange::ConfigReport* s) { s->onCookieSet(swid, cookie); },
        "Feature0020ConfigChange::ConfigReport::onCookieSet");
}

}  // namespace devio
