/*
 * Implements the feature-set feature, which asks the device how many features it has and which id,
 * flags and version sit at a given index. Both requests go through sendFeatureCommand with cached
 * replies allowed. Each method writes only the outputs whose pointers the caller did not leave
 * null.
 */
#include "devio/features/Feature0001FeatureSet.h"

#include <algorithm>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature0001FeatureSet";

// A null pointer means the caller does not want that output, so nothing is written.
template <class T>
void put(T* out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0001FeatureSet, 0001);

Feature0001FeatureSet::Feature0001FeatureSet(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature0001FeatureSet::kFeatureId, index, std::move(device)) {}

bool Feature0001FeatureSet::GetCount(int* count) {
    std::vector<Byte> reply;
    // Function 0 takes no parameters, and an empty reply is reported as too short rather than
    // read.
    if (!sendFeatureCommand(0, {}, reply, true)) return false;
    if (reply.empty()) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    put(count, static_cast<int>(reply[0]));
    xLogPrint(kTag, 2, "devio::Feature0001FeatureSet::GetCount", "Feature0001FeatureSet::GetCount(* count = %d)",
              reply[0]);
    return true;
}

bool Feature0001FeatureSet::GetFeatureID(int featureIndex, int* featureId, bool* engineeringHidden, bool* swHidden,
                                         bool* obsolete, int* version) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(1, {static_cast<Byte>(featureIndex)}, reply, true)) return false;
    // Pads a reply shorter than four bytes with zeros so that missing bytes read as id 0, cleared
    // flags or version 0 instead of going out of range; e.g. a two-byte reply 0x00 0x05 gives id
    // 5, every flag false and version 0.
    reply.resize(std::max<std::size_t>(reply.size(), 4), 0);
    const int id = reply[0] << 8 | reply[1];
    // Byte 2 holds three flags in its top bits: 0x80 obsolete, 0x40 software-hidden and 0x20
    // engineering, while its low five bits are ignored.
    const bool isObsolete = (reply[2] & 0x80) != 0;
    const bool isSwHidden = (reply[2] & 0x40) != 0;
    const bool isEngineering = (reply[2] & 0x20) != 0;
    put(featureId, id);
    put(engineeringHidden, isEngineering);
    put(swHidden, isSwHidden);
    put(obsolete, isObsolete);
    put(version, static_cast<int>(reply[3]));
    xLogPrint(kTag, 2, "devio::Feature0001FeatureSet::GetFeatureID",
              "Feature0001FeatureSet::GetFeatureID(featureIndex = %d, *featureID = 0x%08x, *engineeringHidden = %d, "
              "*swHidden = %d, *obsolete = %d, *version = %d)",
              featureIndex, id, isEngineering, isSwHidden, isObsolete, reply[3]);
    return true;
}

}  // namespace devio
