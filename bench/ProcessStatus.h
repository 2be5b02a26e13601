#pragma once
// The benchmark process's own figures, from /proc/self/status.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

class ProcessStatus {
public:
    // The number after "name:", -1 when the line is missing.
    static long field(const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::size_t length = std::strlen(name);
        while (std::getline(status, line)) {
            if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
                return std::strtol(line.c_str() + length + 1, nullptr, 10);
            }
        }
        return -1;
    }
    static long rssKib() { return field("VmRSS"); }
    static long threads() { return field("Threads"); }
};

}  // namespace bench
