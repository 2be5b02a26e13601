/*
 * Gives a test a newly made, uniquely named folder under the system temporary folder, and removes
 * it with everything inside when the object is destroyed. readFile returns a file's bytes as one
 * string.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace devio::test {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // Keeps drawing random names until create_directory reports that it made the folder, so a
        // folder that already exists is never reused.
        for (;;) {
            std::ostringstream name;
            name << "xlog-test-" << std::hex << random() << random();
            path_ = std::filesystem::temp_directory_path() / name.str();
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        // Owner permissions are added first so remove_all can enter folders a test made
        // unreadable. Errors go to an ignored error_code so the destructor does not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace devio::test
