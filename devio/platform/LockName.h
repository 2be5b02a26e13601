#pragma once
// How a lock's name becomes the name of the host object that carries it
// (a lock file, a kernel mutex): letters, digits, '.', '_' and '-' kept,
// every other byte as %xx, and a long name cut with a hash of the whole
// appended, so that different names never share an object.

#include <string>
#include <string_view>

namespace devio::platform {

class LockName {
public:
    // prefix + the encoded name + ".lock".
    static std::string encode(std::string_view name, std::string_view prefix = {});
};

}  // namespace devio::platform
