#pragma once
// One file replaced whole: a reader sees the old contents or the new ones,
// never a mix, even when the writer dies half-way. Reads are bounded.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace devio::platform {

class AtomicFile {
public:
    struct Contents {
        enum class State { Missing, Present, Unreadable };
        State state = State::Missing;
        std::string bytes;
        std::string identity;  // tells one version of the file from another
        std::string problem;   // why it is unreadable
    };

    explicit AtomicFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // A regular file (symbolic links are not followed) of at most maxSize bytes.
    Contents read(std::size_t maxSize) const;
    // Writes a temporary file beside the target, flushes it to disk and
    // renames it over the target. Temporary files a dead writer left (unlocked
    // and a minute old) are removed; concurrent writers do not disturb each other.
    bool write(std::string_view bytes, std::string& problem) const;

private:
    std::filesystem::path path_;
};

}  // namespace devio::platform
