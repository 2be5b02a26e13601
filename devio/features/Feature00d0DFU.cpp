/*
 * Drives a DFU transfer over feature 0x00D0. DFUStart and DFUSendPacket go through
 * exchangeWithStatus, which insists on a status byte at offset 4. Packet replies and unsolicited
 * reports go to Report subscribers through raiseStatus. DFURestart sends function 5 without
 * checking the reply, and errors come back as false.
 */
#include "devio/features/Feature00d0DFU.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature00d0DFU";
constexpr int kStartFunction = 4;
constexpr int kRestartFunction = 5;
// Parameter byte 4 carries the status; bytes 2..3 the packet number.
constexpr std::size_t kStatusOffset = 4;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature00d0DFU, 00d0);

Feature00d0DFU::Feature00d0DFU(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature00d0DFU::kFeatureId, index, std::move(device)) {}

// A failed send returns false without setting a thread error here; a reply needs at least 5 bytes,
// so a 4-byte reply fails.
bool Feature00d0DFU::exchangeWithStatus(int function, const std::vector<Byte>& packet, std::vector<Byte>& reply) {
    if (!sendFeatureCommand(function, packet, reply, false)) return false;
    if (reply.size() <= kStatusOffset) {
        // A short report has no status byte.
        xLogPrint(kTag, 1, "devio::Feature00d0DFU::exchangeWithStatus",
                  "Feature00d0DFU reply without status (%d parameter bytes)", static_cast<int>(reply.size()));
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    return true;
}

void Feature00d0DFU::raiseStatus(unsigned packetNumber, const std::vector<Byte>& params) {
    // The lambda captures packetNumber and params by value, so the call does not depend on the
    // caller's vector staying alive.
    Producer<IFeature00d0DFU::Report>::produce(
        [packetNumber, params](IFeature00d0DFU::Report* s) { s->onDfuStatus(packetNumber, params); },
        "IFeature00d0DFU::Report::onDfuStatus");
}

bool Feature00d0DFU::DFUStart(std::vector<Byte> packet, int* status, std::vector<Byte>* reply) {
    std::vector<Byte> r;
    if (!exchangeWithStatus(kStartFunction, packet, r)) return false;
    // The reply was already checked to hold byte 4; the status and the whole reply are each
    // optional.
    if (status != nullptr) *status = r[kStatusOffset];
    if (reply != nullptr) *reply = r;
    xLogPrint(kTag, 2, "devio::Feature00d0DFU::DFUStart", "DFUStart: status %d", r[kStatusOffset]);
    return true;
}

bool Feature00d0DFU::DFUSendPacket(unsigned packetIndex, std::vector<Byte> packet) {
    // Packet numbers are 1-based and the function cycles through n % 4: index 0 sends function 1,
    // index 2 function 3, index 3 function 0, index 4 function 1 again.
    const unsigned n = packetIndex + 1;
    xLogPrint(kTag, 2, "devio::Feature00d0DFU::DFUSendPacket", "DFUSendPacket:Sending packet : 0x%04x", n);
    std::vector<Byte> r;
    if (!exchangeWithStatus(static_cast<int>(n % 4), packet, r)) return false;
    raiseStatus(n, r);
    return true;
}

bool Feature00d0DFU::DFURestart(Byte value) {
    std::vector<Byte> r;
    // The reply is not length-checked and no thread error is set here; the result is only whether
    // the send succeeded.
    const bool sent = sendFeatureCommand(kRestartFunction, {value}, r, false);
    xLogPrint(kTag, 2, "devio::Feature00d0DFU::DFURestart", "DFURestart(%d) returns %d", value, sent);
    return sent;
}

void Feature00d0DFU::handleFeatureReport(int /*function*/, const std::vector<Byte>& params) {
    // Subscribers read the status from params[4]: a report without it is refused.
    if (params.size() <= kStatusOffset) {
        set_thread_error(CommandResponseTooShort);
        return;
    }
    // Bytes 2 and 3 form the packet number, high byte first: 0x01 then 0x2A give 298.
    raiseStatus(static_cast<unsigned>(params[2] << 8 | params[3]), params);
}

}  // namespace devio
