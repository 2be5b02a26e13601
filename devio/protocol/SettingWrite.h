#pragma once
// Writing a setting that the device must keep as this library's (SetXNow
// of the pending-change pattern): the feature first makes the device
// configured by us, then sends the setting; a reply without bytes fails.

#include <string>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class Feature;

class SettingWrite {
public:
    // Log lines go under tag className and function "devio::<className>::<setter>".
    static bool now(Feature& feature, const std::string& className, const char* setter, int function,
                    const std::vector<Byte>& params);
};

}  // namespace devio
