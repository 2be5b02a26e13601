/*
 * Implements the friendly name feature through the request helper of its catalogue base, each call
 * passing the number of reply bytes it goes on to read. Reads fetch the current or default name
 * one chunk at a time, each reply echoing its offset. Writes check the whole name against the
 * device maximum, then send it in chunks of up to kCharactersPerChunk characters. Function 4
 * resets the name and reports a length.
 */
#include "devio/features/Feature0007DeviceFriendlyName.h"

#include <algorithm>
#include <cstddef>

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr int kLengths = 0;
constexpr int kName = 1;
constexpr int kDefaultName = 2;
constexpr int kWrite = 3;
constexpr int kReset = 4;

// An offset travels in one byte.
bool validOffset(int offset) {
    if (offset >= 0 && offset <= 0xFF) return true;
    set_thread_error(IndexOutOfRange);
    return false;
}

}  // namespace

DEVIO_REGISTER_FEATURE(Feature0007DeviceFriendlyName, 0007);

bool Feature0007DeviceFriendlyName::GetFriendlyNameLen(int* length, int* maxLength, int* defaultLength) {
    std::vector<Byte> r;
    // The 3 matches the reply bytes read below: current, maximum and default length in that order.
    if (!requests().request(kLengths, {}, r, 3, "GetFriendlyNameLen")) return false;
    if (length != nullptr) *length = r[0];
    if (maxLength != nullptr) *maxLength = r[1];
    if (defaultLength != nullptr) *defaultLength = r[2];
    return true;
}

bool Feature0007DeviceFriendlyName::readChunk(int function, int offset, std::vector<Byte>* chunk,
                                              const char* operation) {
    if (!validOffset(offset)) return false;
    std::vector<Byte> r;
    // The first reply byte echoes the offset and the rest are name characters.
    if (!requests().request(function, {static_cast<Byte>(offset)}, r, 1, operation)) return false;
    // A reply to another offset must not be spliced into a name.
    if (r[0] != offset) {
        xLogPrint(requests().className(), 3, requests().qualified(operation).c_str(),
                  "Feature0007DeviceFriendlyName::%s chunk for offset %d answered for offset %d", operation, offset,
                  r[0]);
        set_thread_error(MalformedData);
        return false;
    }
    // The echoed offset byte is dropped, so chunk holds characters only.
    if (chunk != nullptr) chunk->assign(r.begin() + 1, r.end());
    return true;
}

bool Feature0007DeviceFriendlyName::readName(int function, int length, std::string* name, const char* operation) {
    std::string assembled;
    // Offsets advance by each chunk's length and an empty chunk ends the read, since the offset
    // would never move; an offset past 255 fails in readChunk with IndexOutOfRange.
    for (int offset = 0; offset < length;) {
        std::vector<Byte> chunk;
        if (!readChunk(function, offset, &chunk, operation)) return false;
        if (chunk.empty()) {
            set_thread_error(EmptyResponse);
            return false;
        }
        assembled.append(chunk.begin(), chunk.end());
        offset += static_cast<int>(chunk.size());
    }
    assembled.resize(static_cast<std::size_t>(length));  // drops the last chunk's padding
    xLogPrint(requests().className(), 3, requests().qualified(operation).c_str(),
              "Feature0007DeviceFriendlyName::%s(*name = %s)", operation, assembled.c_str());
    if (name != nullptr) *name = std::move(assembled);
    return true;
}

bool Feature0007DeviceFriendlyName::GetFriendlyName(std::string* name) {
    int length = 0;
    if (!GetFriendlyNameLen(&length, nullptr, nullptr)) return false;
    // A length of 0 returns an empty name without reading any chunk.
    return readName(kName, length, name, "GetFriendlyName");
}

bool Feature0007DeviceFriendlyName::GetFriendlyName(int offset, std::vector<Byte>* chunk) {
    return readChunk(kName, offset, chunk, "GetFriendlyName");
}

bool Feature0007DeviceFriendlyName::GetDefaultFriendlyName(std::string* name) {
    int length = 0;
    if (!GetFriendlyNameLen(nullptr, nullptr, &length)) return false;
    return readName(kDefaultName, length, name, "GetDefaultFriendlyName");
}

bool Feature0007DeviceFriendlyName::GetDefaultFriendlyName(int offset, std::vector<Byte>* chunk) {
    return readChunk(kDefaultName, offset, chunk, "GetDefaultFriendlyName");
}

bool Feature0007DeviceFriendlyName::SetFriendlyName(int offset, const std::vector<Byte>& chunk, int* length) {
    if (!validOffset(offset)) return false;
    // A chunk over 15 characters fails with ValueSizeMismatch before anything is sent.
    if (chunk.size() > kCharactersPerChunk) {
        set_thread_error(ValueSizeMismatch);
        return false;
    }
    // Parameters are the offset byte followed by the characters, e.g. offset 15 with "abc" gives
    // the four bytes 15, 'a', 'b', 'c'.
    std::vector<Byte> params(1 + chunk.size());
    params[0] = static_cast<Byte>(offset);
    std::copy(chunk.begin(), chunk.end(), params.begin() + 1);
    std::vector<Byte> r;
    if (!requests().request(kWrite, params, r, 1, "SetFriendlyName")) return false;
    // length takes the first reply byte after each written chunk.
    if (length != nullptr) *length = r[0];
    return true;
}

bool Feature0007DeviceFriendlyName::SetFriendlyName(const std::string& name, int* length) {
    int maxLength = 0;
    if (!GetFriendlyNameLen(nullptr, &maxLength, nullptr)) return false;
    // The check comes before any chunk is written, so an overlong name sends nothing to the
    // device.
    if (name.size() > static_cast<std::size_t>(maxLength)) {
        xLogPrint(requests().className(), 3, requests().qualified("SetFriendlyName").c_str(),
                  "Feature0007DeviceFriendlyName::SetFriendlyName name of %d characters, the device takes %d",
                  static_cast<int>(name.size()), maxLength);
        set_thread_error(ValueSizeMismatch);
        return false;
    }
    // An empty name is one chunk without characters.
    std::size_t offset = 0;
    do {
        // E.g. a 20-character name goes out as 15 characters at offset 0 and 5 at offset 15, and
        // length ends up holding the reply to the last chunk.
        const std::size_t count = std::min(kCharactersPerChunk, name.size() - offset);
        const std::vector<Byte> chunk(name.begin() + static_cast<std::ptrdiff_t>(offset),
                                      name.begin() + static_cast<std::ptrdiff_t>(offset + count));
        // A failure part way returns false with the earlier chunks already written.
        if (!SetFriendlyName(static_cast<int>(offset), chunk, length)) return false;
        offset += count;
    } while (offset < name.size());
    return true;
}

bool Feature0007DeviceFriendlyName::ResetFriendlyName(int* length) {
    std::vector<Byte> r;
    if (!requests().request(kReset, {}, r, 1, "ResetFriendlyName")) return false;
    if (length != nullptr) *length = r[0];
    return true;
}

}  // namespace devio
