/*
 * Names are drawn at random until create_directory makes a new folder; the destructor removes the
 * whole tree, ignoring errors, and readFile returns a file's bytes as a string.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with its
// content afterwards (even when a test took away its own permissions).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace devio::test {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Two 32-bit draws form a 64-bit suffix. An existing name makes create_directory
            // return false and the loop draws again, up to 100 times.
            const std::uint64_t suffix = (std::uint64_t{random()} << 32) | random();
            path_ = std::filesystem::temp_directory_path() / ("devio-test-" + std::to_string(suffix));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) return;
        }
        throw std::runtime_error("no temporary folder");
    }
    ~TempFolder() {
        std::error_code ignored;
        // Gives the owner full rights on the top folder again so remove_all can enter it; errors
        // are swallowed because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Binary mode keeps the bytes as stored; an unreadable file yields an empty string.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace devio::test
