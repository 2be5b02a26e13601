#include "devio/platform/TrustedPath.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace devio::platform {

namespace {

namespace fs = std::filesystem;

struct Walk {
    std::string problem;
    bool metLink = false;  // the walk stopped at a link; its target is still to be walked
};

bool ours(uid_t owner, std::uint32_t user) { return owner == 0 || owner == user; }

std::string ownedBy(const fs::path& path, uid_t owner) {
    return path.string() + " is owned by user " + std::to_string(owner);
}

// With the convention of a group per user (and a umask of 002), a folder
// writable by its group lets nobody else in when that group is the user's own.
bool privateGroupOf(gid_t group, std::uint32_t user) {
    std::vector<char> buffer(16 * 1024);
    struct passwd account {};
    struct passwd* foundAccount = nullptr;
    if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || foundAccount == nullptr ||
        account.pw_gid != group) {
        return false;
    }
    const std::string name = account.pw_name;
    struct group entry {};
    struct group* foundGroup = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &foundGroup) != 0 || foundGroup == nullptr ||
        name != entry.gr_name) {
        return false;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (name != *member) return false;
    }
    return true;
}

std::string cannotExamine(const fs::path& path, int error) {
    return "cannot examine " + path.string() + ": " + std::error_code(error, std::generic_category()).message();
}

// Whether anyone else could rename, remove or replace entry inside folder.
// entry is null when it does not exist yet, or for the folder's contents as a whole.
std::string folderProblem(const fs::path& folder, const struct stat& folderStatus, const fs::path& entryPath,
                          const struct stat* entry, std::uint32_t user) {
    if (!ours(folderStatus.st_uid, user)) return ownedBy(folder, folderStatus.st_uid);
    mode_t writable = folderStatus.st_mode & (S_IWGRP | S_IWOTH);
    if (writable == S_IWGRP && privateGroupOf(folderStatus.st_gid, user)) writable = 0;
    if (writable == 0) return {};
    // In a sticky folder only an entry's owner (and root) may rename or remove it.
    if ((folderStatus.st_mode & S_ISVTX) != 0) {
        return entry == nullptr || ours(entry->st_uid, user) ? std::string() : ownedBy(entryPath, entry->st_uid);
    }
    return folder.string() + ((writable & S_IWOTH) != 0 ? " is writable by others" : " is writable by its group");
}

// Walks the path as written, without following links, from the root folder down.
Walk walk(const fs::path& path, std::uint32_t user) {
    fs::path folder = path.root_path();
    struct stat folderStatus {};
    if (::lstat(folder.c_str(), &folderStatus) != 0) return {cannotExamine(folder, errno)};
    for (const fs::path& part : path.relative_path()) {
        if (part.empty()) continue;  // a trailing separator
        const fs::path entryPath = folder / part;
        struct stat entry {};
        if (::lstat(entryPath.c_str(), &entry) != 0) {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR) return {cannotExamine(entryPath, error)};
            return {folderProblem(folder, folderStatus, entryPath, nullptr, user)};
        }
        if (std::string problem = folderProblem(folder, folderStatus, entryPath, &entry, user); !problem.empty()) {
            return {std::move(problem)};
        }
        if (S_ISLNK(entry.st_mode)) return {{}, true};
        if (!S_ISDIR(entry.st_mode)) return {};  // nothing can be below a file
        folder = entryPath;
        folderStatus = entry;
    }
    // The path names a folder: what is created in it must stay out of reach too.
    return {folderProblem(folder, folderStatus, {}, nullptr, user)};
}

}  // namespace

std::string TrustedPath::problem(const fs::path& path, std::uint32_t user) {
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error) return "cannot examine " + path.string() + ": " + error.message();
    Walk literal = walk(absolute, user);
    if (!literal.problem.empty() || !literal.metLink) return std::move(literal.problem);
    // The links on the way passed as entries of their folders; now where they lead.
    const fs::path target = fs::weakly_canonical(absolute, error);
    if (error) return "cannot resolve " + absolute.string() + ": " + error.message();
    Walk resolved = walk(target, user);
    // Only a link that leads nowhere survives resolution: what it would name is anyone's guess.
    if (resolved.problem.empty() && resolved.metLink) return absolute.string() + " goes through a broken link";
    return std::move(resolved.problem);
}

}  // namespace devio::platform
