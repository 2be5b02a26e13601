/*
 * Owns a uniquely named folder under the system temporary folder and removes it, with everything
 * in it, on destruction. Copying is deleted so that one object alone removes each folder.
 */
#pragma once
// A fresh folder under the system temporary folder, removed with its content.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace r88test {

class TempFolder {
public:
    // Draws random names until create_directory reports a newly made folder, so a folder that
    // already exists is never taken over.
    TempFolder() {
        std::random_device random;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() / ("r88app-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) break;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace r88test
