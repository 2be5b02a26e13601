#pragma once
// An append-only file for the application trace. Writes go straight to the
// file (no user-space buffer), so a crash loses nothing already traced.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace r88app::platform {

class TraceFile {
public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Opens an existing file or creates it; false when it cannot be opened.
    // Only a regular file of ours in a folder of ours: never through a link
    // at the file's own name or its folder's, never a device or pipe (which
    // could block the dialog), never a file or folder of another user, nor a
    // folder another user could replace (a run as root must not write where
    // a user points it).
    bool open(const std::filesystem::path& path);
    // Why the last open() failed, for the user: "it is a link", "its folder
    // belongs to another user", ...; empty after a success.
    const std::string& problem() const { return problem_; }
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Size at the moment of the call; 0 when unknown.
    std::uint64_t size() const;
    // Drops what the file held; false when it cannot.
    bool truncate();
    // Appends the bytes at the end of the file; false on a failed write.
    bool append(std::string_view bytes);

private:
    bool refuse(std::string why);

    int fd_ = -1;
    std::string problem_;
};

}  // namespace r88app::platform
