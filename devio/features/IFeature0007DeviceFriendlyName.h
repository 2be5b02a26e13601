#pragma once
/// \file
/// 0x0007: the name the user gave the device, and its default. Names travel
/// in chunks: a request gives the offset of its first character in byte 0; a
/// chunk read back echoes that offset in byte 0 and carries the characters
/// after it; a chunk written carries up to 15 characters after the offset
/// and is answered with the length of the name the device now holds.

#include <string>

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature0007DeviceFriendlyName, 0x0007,
    // fn 0: the name's length, the longest name the device takes, the default name's length.
    Op(bool GetFriendlyNameLen(int* length, int* maxLength, int* defaultLength)),
    // fn 1: the whole name, and the characters from offset on that one reply carries.
    Op(bool GetFriendlyName(std::string* name)),
    Op(bool GetFriendlyName(int offset, std::vector<::devio::Byte>* chunk)),
    // fn 2: the same for the default name.
    Op(bool GetDefaultFriendlyName(std::string* name)),
    Op(bool GetDefaultFriendlyName(int offset, std::vector<::devio::Byte>* chunk)),
    // fn 3: the whole name (refused without a request when longer than the
    // device takes), and one chunk written at offset; *length: the length now held.
    Op(bool SetFriendlyName(const std::string& name, int* length)),
    Op(bool SetFriendlyName(int offset, const std::vector<::devio::Byte>& chunk, int* length)),
    // fn 4: back to the default name; *length: the length now held.
    Op(bool ResetFriendlyName(int* length)));

}  // namespace devio
