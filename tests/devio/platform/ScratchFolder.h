/*
 * Each construction claims a directory no one else had by retrying random 64-bit suffixes, up to
 * 100 times, until create_directory reports a new folder, and throws if none is won. The
 * destructor deletes the whole tree and ignores any errors.
 */
#pragma once
// A fresh empty folder under the system temp folder, removed with its contents.

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace devio::test {

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Two 32-bit draws fill the suffix; create_directory returns false for a name that
            // already exists, so a collision simply retries.
            const std::uint64_t suffix = (std::uint64_t{random()} << 32) | random();
            path_ = std::filesystem::temp_directory_path() / ("devio-test-" + std::to_string(suffix));
            if (std::filesystem::create_directory(path_)) return;
        }
        throw std::runtime_error("no scratch folder");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is barred so that only one object ever removes the folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace devio::test
