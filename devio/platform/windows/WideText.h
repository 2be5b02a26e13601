#pragma once
// UTF-8 (the library's strings) to and from UTF-16 (the Windows API's).

#include <string>
#include <string_view>

namespace devio::platform {

class WideText {
public:
    static std::wstring fromUtf8(std::string_view text);
    static std::string toUtf8(std::wstring_view text);
};

}  // namespace devio::platform
