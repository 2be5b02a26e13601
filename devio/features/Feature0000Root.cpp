/*
 * Implements the root feature and registers it with the feature registry. It looks up a feature by
 * id (function 0), reads the protocol and target software (function 1), caches that answer, and
 * pings (function 1 with a payload byte). Each call sends through Feature and writes its results
 * through put, which skips null pointers. Each success is logged.
 */
#include "devio/features/Feature0000Root.h"

#include <algorithm>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature0000Root";

template <class T>
void put(T* out, T value) {
    // A null pointer lets the caller skip any result it does not need.
    if (out != nullptr) *out = value;
}

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0000Root, 0000);

Feature0000Root::Feature0000Root(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature0000Root::kFeatureId, index, std::move(device)) {}

bool Feature0000Root::GetFeature(int featureId, int* featureIndex, bool* obsolete, bool* hidden, bool* engineering,
                                 int* version, bool useCache) {
    std::vector<Byte> reply;
    // Only the low 16 bits of featureId are sent, high byte first: 0x1000 goes out as {0x10,
    // 0x00}.
    const std::vector<Byte> params{static_cast<Byte>(featureId >> 8), static_cast<Byte>(featureId)};
    if (!sendFeatureCommand(0, params, reply, useCache)) return false;
    // A short reply is padded with zeros rather than rejected. A one-byte reply {5} yields index
    // 5, no flags and version 0.
    reply.resize(std::max<std::size_t>(reply.size(), 3), 0);
    const int index = reply[0];
    // reply[1] carries the flags: 0x80 obsolete, 0x40 hidden, 0x20 engineering. For example, 0xA0
    // sets obsolete and engineering.
    const bool isObsolete = (reply[1] & 0x80) != 0;
    const bool isHidden = (reply[1] & 0x40) != 0;
    const bool isEngineering = (reply[1] & 0x20) != 0;
    put(featureIndex, index);
    put(obsolete, isObsolete);
    put(hidden, isHidden);
    put(engineering, isEngineering);
    put(version, static_cast<int>(reply[2]));
    xLogPrint(kTag, 2, "devio::Feature0000Root::GetFeature",
              "Feature0000Root::GetFeature(featureId = 0x%08x, *featureIndex = %d, *obsolete = %d, *hidden = %d, "
              "*engineering = %d, *version = %d)",
              featureId, index, isObsolete, isHidden, isEngineering, reply[2]);
    return true;
}

bool Feature0000Root::GetProtocolVersion(Byte pingSent, Byte* protocol, Byte* targetSw, Byte* pingReceived) {
    std::vector<Byte> reply;
    // The cache is allowed only for a zero ping, so any nonzero ping always reaches the device.
    // The payload is two zero bytes followed by the ping byte.
    if (!sendFeatureCommand(1, {0x00, 0x00, pingSent}, reply, pingSent == 0)) return false;
    if (reply.size() < 3) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    put(protocol, reply[0]);
    put(targetSw, reply[1]);
    put(pingReceived, reply[2]);
    xLogPrint(kTag, 2, "devio::Feature0000Root::GetProtocolVersion",
              "Feature0000Root::GetProtocolVersion(ping_sent = %d, *protocol = %d, *targetsw = %d, "
              "*ping_received = %d",
              pingSent, reply[0], reply[1], reply[2]);
    return true;
}

bool Feature0000Root::TargetSw(Byte* protocol, int* targetSw) {
    // The first success is cached, and target_known_ is stored last, after both values. A failure
    // caches nothing, so the next call asks the device again.
    if (!target_known_.load()) {
        Byte readProtocol = 0;
        Byte readTarget = 0;
        if (!GetProtocolVersion(0, &readProtocol, &readTarget, nullptr)) return false;
        protocol_.store(readProtocol);
        target_software_.store(readTarget);
        target_known_.store(true);
    }
    put(protocol, protocol_.load());
    put(targetSw, static_cast<int>(target_software_.load()));
    xLogPrint(kTag, 2, "devio::Feature0000Root::TargetSw", "Feature0000Root::TargetSw(*protocol = %d, *targetsw = %d",
              protocol_.load(), target_software_.load());
    return true;
}

bool Feature0000Root::Ping(Byte data) {
    std::vector<Byte> reply;
    // The cache is never used here, so every ping reaches the device.
    if (!sendFeatureCommandMatching(1, {0x00, 0x00, data}, reply, false, {2})) return false;
    if (reply.size() < 3) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // The device must echo the ping byte in reply[2]. Any other value fails with PingMismatch.
    if (reply[2] != data) {
        set_thread_error(PingMismatch);
        return false;
    }
    xLogPrint(kTag, 2, "devio::Feature0000Root::Ping", "Feature0000Root::Ping(%d)", data);
    return true;
}

}  // namespace devio
