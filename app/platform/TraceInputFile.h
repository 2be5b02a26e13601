#pragma once
// Reads a whole trace file a user names (--replay): a regular file only, so
// that a pipe or device cannot hang the run, and at most a size limit.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace r88app::platform {

class TraceInputFile {
public:
    // The file's bytes, or nullopt with why set to one line.
    static std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes, std::string& why);
};

}  // namespace r88app::platform
