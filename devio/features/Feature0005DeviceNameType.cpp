/*
 * Reads a device's name and type: function 0 gives the name length, function 1 the name bytes from
 * an offset and function 2 the type byte. GetDeviceName asks for the length and then pulls chunks
 * until it has that many characters, keeping the result under a lock as well as returning it.
 * Every request allows cached replies.
 */
#include "devio/features/Feature0005DeviceNameType.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature0005DeviceNameType";
// Name and type never change while the device runs one firmware.
constexpr bool kUseCache = true;

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0005DeviceNameType, 0005);

Feature0005DeviceNameType::Feature0005DeviceNameType(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature0005DeviceNameType::kFeatureId, index, std::move(device)) {}

bool Feature0005DeviceNameType::GetCount(int* count) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(0, {}, r, kUseCache)) return false;
    if (r.empty()) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    if (count != nullptr) *count = r[0];
    xLogPrint(kTag, 2, "devio::Feature0005DeviceNameType::GetCount", "Feature0005DeviceNameType::GetCount(*count = %d)",
              r[0]);
    return true;
}

// The reply is handed back as it came, with no length check, so an empty reply is a successful
// call with an empty chunk.
bool Feature0005DeviceNameType::GetDeviceNameChunk(int offset, std::vector<Byte>* chunk) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(1, {static_cast<Byte>(offset)}, r, kUseCache)) return false;
    if (chunk != nullptr) *chunk = r;
    return true;
}

bool Feature0005DeviceNameType::GetDeviceName(std::string* name) {
    int count = 0;
    if (!GetCount(&count)) return false;
    // Assembled afresh on every call, so a renamed device never leaves
    // characters of its old name behind.
    std::string assembled;
    // Offsets advance by each chunk's size, so chunks may have any length; e.g. count 20 with
    // 16-byte chunks asks for offsets 0 and 16.
    for (int offset = 0; offset < count;) {
        std::vector<Byte> chunk;
        if (!GetDeviceNameChunk(offset, &chunk)) return false;
        // An empty chunk would leave offset unchanged and loop forever, so it ends the read with
        // EmptyResponse.
        if (chunk.empty()) {
            set_thread_error(EmptyResponse);
            return false;
        }
        assembled.append(chunk.begin(), chunk.end());
        offset += static_cast<int>(chunk.size());
    }
    // Drops bytes past count in the last chunk, e.g. 32 bytes read for a 20-character name keep
    // 20; count 0 gives an empty name with no chunk requested.
    assembled.resize(static_cast<std::size_t>(count));
    {
        std::lock_guard<std::mutex> guard(name_lock_);
        name_ = assembled;
    }
    if (name != nullptr) *name = assembled;
    xLogPrint(kTag, 2, "devio::Feature0005DeviceNameType::GetDeviceName",
              "Feature0005DeviceNameType::GetDeviceName(*name = %s)", assembled.c_str());
    return true;
}

// Serves both GetDeviceType overloads, which is why the log names GetDeviceType.
bool Feature0005DeviceNameType::readType(int& type) {
    std::vector<Byte> r;
    if (!sendFeatureCommand(2, {}, r, kUseCache)) return false;
    if (r.empty()) {
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    type = r[0];
    xLogPrint(kTag, 2, "devio::Feature0005DeviceNameType::GetDeviceType",
              "Feature0005DeviceNameType::GetDeviceType(*type = %d)", type);
    return true;
}

bool Feature0005DeviceNameType::GetDeviceType(int* type) {
    int read = 0;
    if (!readType(read)) return false;
    if (type != nullptr) *type = read;
    return true;
}

bool Feature0005DeviceNameType::GetDeviceType(char* type) {
    int read = 0;
    if (!readType(read)) return false;
    // Same request as the int overload, with the type byte narrowed to char.
    if (type != nullptr) *type = static_cast<char>(read);
    return true;
}

}  // namespace devio
