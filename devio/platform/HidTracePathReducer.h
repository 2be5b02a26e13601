#pragma once
// Shortens the host's texts for a HID trace so that it shows what the host
// needs and nothing about the machine: a sysfs path keeps only its last
// parts ("/sys/.../0003:1209:0001.0007/hidraw/hidraw3"), device nodes such
// as "/dev/hidraw3" and other hosts' paths stay. Two different texts never
// reduce to the same one: a clash gets "#2", "#3", ... appended.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace devio {

class HidTracePathReducer {
public:
    std::string reduce(std::string_view text);

    static constexpr std::string_view kSysfsPrefix = "/sys/";
    static constexpr std::string_view kReducedPrefix = "/sys/.../";

private:
    static std::string shorten(std::string_view text);

    std::map<std::string, std::string, std::less<>> reduced_;
    std::set<std::string> taken_;
};

}  // namespace devio
