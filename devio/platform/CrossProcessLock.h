#pragma once
// A lock shared by every thread and process of this user that opens the same
// name: the host's named mutex. It is re-entrant for the owning thread and is
// released by the kernel when the holding process dies.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace devio::platform {

class CrossProcessLock {
public:
    // The process's one object for this name; null when no private lock file can be made.
    static std::shared_ptr<CrossProcessLock> open(std::string_view name);

    // The lock folder for this process's user (see folderFor).
    static std::filesystem::path folder();
    // Once per process, the line saying that the usual lock folder was
    // another user's and which folder took its place; empty otherwise.
    static std::string takeFolderNote();
#ifndef _WIN32
    struct FolderChoice {
        std::filesystem::path folder;
        // The folder passed over because someone else had made it; empty when none was.
        std::filesystem::path refused;
    };
    using FolderTest = std::function<bool(const std::filesystem::path&)>;
    // $XDG_RUNTIME_DIR/devio-locks when that is an absolute path; else the
    // user's own /run/user/<uid>/devio-locks when ownFolder says that folder is
    // theirs (sudo and su drop the variable); else, for root, /run/devio-locks,
    // which no other user can create first; else /tmp/devio-locks-<uid>
    // unless claimable says another user made it first, and then
    // <cacheHome>/devio-locks, a folder under the user's own home.
    static FolderChoice folderFor(const char* runtimeDir, unsigned uid, const FolderTest& ownFolder,
                                  const FolderTest& claimable, const std::filesystem::path& cacheHome);
#endif
#ifndef _WIN32
    // A descriptor of its own (close-on-exec) on the lock file for name, in
    // the same private folder: a claim on it conflicts even with this
    // process's other claims. -1 when no private file can be made.
    static int openFile(std::string_view name);
#endif
    // File name for a lock name: safe bytes kept, others as %XX, long names hashed.
    static std::string fileName(std::string_view name);

    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // Waits without limit; false only when the host refused the lock.
    bool lock();
    // Waits at most wait; false when the lock stayed with another holder or the host refused it.
    bool lockFor(std::chrono::milliseconds wait);
    bool tryLock();
    // False when the calling thread does not own the lock.
    bool unlock();

    // A number identifying the lock in log lines.
    unsigned handle() const;

private:
    using Clock = std::chrono::steady_clock;

    CrossProcessLock(std::filesystem::path path, int fd);
    // Without a deadline, waits as long as it takes.
    bool acquire(std::optional<Clock::time_point> deadline);
    // After fork() the inherited descriptor shares its lock with the parent:
    // the child takes a description of its own before using the lock.
    bool ownDescription();

    const std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable released_;
    int fd_;
    int pid_;
    std::thread::id owner_;
    unsigned count_ = 0;
};

}  // namespace devio::platform
