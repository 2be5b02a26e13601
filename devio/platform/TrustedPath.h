#pragma once
// Whether a path is out of reach of every user but root and one given user:
// nobody else can rename, replace or redirect any folder on the way to it.
// A run as root uses it before it creates or follows anything a person's
// environment named, so that another account cannot steer root's writes.

#include <cstdint>
#include <filesystem>
#include <string>

namespace devio::platform {

class TrustedPath {
public:
    // Empty when only root and user can change what path names; otherwise
    // the first reason it is not so, as one line for the user
    // ("/home/ann is owned by user 1000", "/srv/drop is writable by others").
    // Folders on the way must belong to root or user and be writable by no
    // one else: not by others, nor by a group other than user's own
    // one-person group; a sticky folder only keeps entries of root or user.
    // Parts of the path that do not exist yet are fine: the caller creates them.
    // A symbolic link on the way counts when its own folder passes and its
    // target passes too.
    static std::string problem(const std::filesystem::path& path, std::uint32_t user);

    static bool trusted(const std::filesystem::path& path, std::uint32_t user) { return problem(path, user).empty(); }
};

}  // namespace devio::platform
