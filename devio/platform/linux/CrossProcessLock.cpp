/*
 * Gives named locks that serialize work across processes, through flock on one file per name, and
 * across threads of one process, through a mutex, a condition variable and an owner and count.
 * open picks the folder, encodes the name into a file name, and keeps one live object per path in
 * a never-destroyed table of weak pointers, so callers in a process share one open file
 * description. Each lock call first runs ownDescription, which reopens the file in a forked child
 * so the child never shares its parent's flock. Locks nest per thread: count_ counts the takes,
 * and only the last unlock releases the file.
 */
#include "devio/platform/CrossProcessLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "devio/platform/LockName.h"
#include "devio/platform/linux/FileLockWait.h"

namespace devio::platform {

namespace {

// Closes its descriptor when it leaves scope unless release() handed it on; copying is deleted so
// one descriptor is never closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Returns the descriptor and sets -1 so the destructor leaves it open; openLockFile uses this
    // to give the file out only after every check passed.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens the lock file only inside a folder that is ours alone: a real folder
// (not a link), owned by us, with no access for anyone else.
int openLockFile(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // EEXIST is accepted because the folder may already exist; the checks below decide whether it
    // may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    // O_NOFOLLOW fails on a symbolic link, and fstat on the open descriptor checks the very folder
    // openat will use, not a path that could change in between.
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (dir.get() < 0 || ::fstat(dir.get(), &status) != 0) return -1;
    // Any group or other permission bit refuses the folder: mode 0750 gives 050 after masking with
    // 077.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) return -1;

    // O_NONBLOCK keeps open from waiting if the name is a FIFO; the S_ISREG check below then
    // refuses anything but a regular file.
    Descriptor file(::openat(dir.get(), path.filename().c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return file.release();
}

// Repeats flock when a signal interrupts it; any other error gives false with errno left set.
bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The host's named-object namespace: one live lock object per lock file.
struct Namespace {
    std::mutex mutex;
    // Weak pointers keep the table from holding a lock alive; the destructor erases the expired
    // entry.
    std::map<std::filesystem::path, std::weak_ptr<CrossProcessLock>> locks;
    // Lets takeFolderNote report a refused folder only once per process.
    bool folderNoteTaken = false;
};

// Never destroyed: a lock kept by a static object may be released during static destruction.
Namespace& names() {
    static Namespace* const table = new Namespace();
    return *table;
}

// Only absolute values count; an unset, empty or relative value yields an empty path, which
// callers treat as absent.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

// Where a user's own cache lives: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cacheHome() {
    std::filesystem::path cache = absoluteVariable("XDG_CACHE_HOME");
    if (!cache.empty()) return cache;
    const std::filesystem::path home = absoluteVariable("HOME");
    return home.empty() ? std::filesystem::path() : home / ".cache";
}

// forbidden chooses which permission bits must be clear: 022 still allows group and other read,
// 077 allows nothing.
bool isOurs(const struct stat& status, mode_t forbidden) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & forbidden) == 0;
}

CrossProcessLock::FolderChoice currentFolder() {
    // lstat does not follow links, so a link at /run/user/<uid> fails S_ISDIR and is not used.
    const auto ownFolder = [](const std::filesystem::path& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 && isOurs(status, 022);
    };
    // Absent (we make it) or already ours alone; a link or anyone else's folder is not.
    const auto claimable = [](const std::filesystem::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
        return isOurs(status, 077);
    };
    return CrossProcessLock::folderFor(std::getenv("XDG_RUNTIME_DIR"), ::geteuid(), ownFolder, claimable,
                                       cacheHome());
}

}  // namespace

std::filesystem::path CrossProcessLock::folder() { return currentFolder().folder; }

// Returns text only when the chosen folder replaced a refused one, and only to the first caller;
// std::exchange sets the flag and returns its old value.
std::string CrossProcessLock::takeFolderNote() {
    const FolderChoice choice = currentFolder();
    if (choice.refused.empty()) return {};
    Namespace& table = names();
    {
        std::lock_guard guard(table.mutex);
        if (std::exchange(table.folderNoteTaken, true)) return {};
    }
    return "lock folder " + choice.refused.string() + " is not ours alone (another user made it, or it is a link); " +
           "using " + choice.folder.string();
}

// Tried in order: an absolute XDG_RUNTIME_DIR, /run/user/<uid> if ours, /run for root,
// /tmp/devio-locks-<uid> if claimable or no cache home exists, else the cache home with the /tmp
// folder reported as refused. Example: uid 1000, no runtime variable or /run/user/1000,
// /tmp/devio-locks-1000 owned by another user, HOME=/home/u gives /home/u/.cache/devio-locks,
// refused /tmp/devio-locks-1000.
CrossProcessLock::FolderChoice CrossProcessLock::folderFor(const char* runtimeDir, unsigned uid,
                                                           const FolderTest& ownFolder, const FolderTest& claimable,
                                                           const std::filesystem::path& cacheHome) {
    if (runtimeDir != nullptr && std::filesystem::path(runtimeDir).is_absolute()) {
        return {std::filesystem::path(runtimeDir) / "devio-locks", {}};
    }
    const std::filesystem::path userRuntime = "/run/user/" + std::to_string(uid);
    if (ownFolder(userRuntime)) return {userRuntime / "devio-locks", {}};
    if (uid == 0) return {"/run/devio-locks", {}};
    const std::filesystem::path shared = "/tmp/devio-locks-" + std::to_string(uid);
    if (claimable(shared) || cacheHome.empty()) return {shared, {}};
    return {cacheHome / "devio-locks", shared};
}

std::string CrossProcessLock::fileName(std::string_view name) { return LockName::encode(name); }

// Opens a descriptor without entering it in the table, so each call has its own description; -1 on
// failure.
int CrossProcessLock::openFile(std::string_view name) {
    const FolderChoice choice = currentFolder();
    // The cache home may not exist yet and openLockFile makes only the last folder; the result is
    // ignored because openLockFile's checks decide.
    if (!choice.refused.empty()) ::mkdir(choice.folder.parent_path().c_str(), 0700);
    return openLockFile(choice.folder / fileName(name));
}

std::shared_ptr<CrossProcessLock> CrossProcessLock::open(std::string_view name) {
    const FolderChoice choice = currentFolder();
    // The fallback may be the first thing in a cache folder not made yet.
    if (!choice.refused.empty()) ::mkdir(choice.folder.parent_path().c_str(), 0700);
    const std::filesystem::path path = choice.folder / fileName(name);
    std::shared_ptr<CrossProcessLock> existing;
    {
        Namespace& table = names();
        std::lock_guard guard(table.mutex);
        // Look-up and creation happen under the table mutex, so two threads opening one name get
        // one object; an expired weak pointer locks to null and a new object replaces the entry.
        const auto entry = table.locks.find(path);
        if (entry != table.locks.end()) existing = entry->second.lock();
        if (!existing) {
            const int fd = openLockFile(path);
            if (fd < 0) return nullptr;
            std::shared_ptr<CrossProcessLock> created(new CrossProcessLock(path, fd));
            table.locks[path] = created;
            return created;
        }
    }
    // Outside the table lock: should this be the last reference, its destructor takes that lock.
    std::lock_guard own(existing->mutex_);
    // Under the object's mutex because, after a fork, ownDescription replaces fd_ and resets owner
    // and count; null when reopening fails.
    return existing->ownDescription() ? existing : nullptr;
}

CrossProcessLock::CrossProcessLock(std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd), pid_(::getpid()) {}

// The entry is erased only if expired, since another thread may already have stored a newer live
// object at this path.
CrossProcessLock::~CrossProcessLock() {
    // Closing the last descriptor of our description also drops the file lock.
    if (fd_ >= 0) ::close(fd_);
    Namespace& table = names();
    std::lock_guard guard(table.mutex);
    const auto entry = table.locks.find(path_);
    if (entry != table.locks.end() && entry->second.expired()) table.locks.erase(entry);
}

// pid_ marks the process that opened fd_. A forked child's inherited descriptor shares the
// parent's description and flock, so the child opens its own and forgets the parent's owner and
// count. Callers hold mutex_.
bool CrossProcessLock::ownDescription() {
    if (pid_ == ::getpid()) return fd_ >= 0;
    const int fd = openLockFile(path_);
    if (fd_ >= 0) ::close(fd_);  // the parent's lock stays with the parent
    fd_ = fd;
    pid_ = ::getpid();
    owner_ = std::thread::id();
    count_ = 0;
    return fd_ >= 0;
}

bool CrossProcessLock::lock() { return acquire(std::nullopt); }

// The deadline is fixed once, so waiting on other threads and waiting on the file share one
// budget.
bool CrossProcessLock::lockFor(std::chrono::milliseconds wait) { return acquire(Clock::now() + wait); }

bool CrossProcessLock::acquire(std::optional<Clock::time_point> deadline) {
    std::unique_lock guard(mutex_);
    if (!ownDescription()) return false;
    const auto self = std::this_thread::get_id();
    if (owner_ == self) {
        ++count_;
        return true;
    }
    // An empty owner_ means no thread of this process holds the lock or is waiting on the file.
    const auto free = [this] { return owner_ == std::thread::id(); };
    if (!deadline) {
        released_.wait(guard, free);
    } else if (!released_.wait_until(guard, *deadline, free)) {
        return false;
    }
    // Claimed: threads of this process queue on the condition while we wait on the file.
    owner_ = self;
    // fd_ is read under the mutex because the file wait below runs with it released.
    const int fd = fd_;
    // Releasing the mutex during a possibly long file wait lets other threads' tryLock and unlock
    // run; they see owner_ set and back off.
    guard.unlock();
    const bool locked = deadline ? FileLockWait::exclusiveUntil(fd, *deadline) : flockRetrying(fd, LOCK_EX);
    guard.lock();
    // Drops the claim and wakes waiters so another thread can try; count_ stays unchanged.
    if (!locked) {
        owner_ = std::thread::id();
        released_.notify_all();
        return false;
    }
    count_ = 1;
    return true;
}

// Never waits: fails at once when another thread here owns the lock or another process holds the
// file (LOCK_NB).
bool CrossProcessLock::tryLock() {
    std::lock_guard guard(mutex_);
    if (!ownDescription()) return false;
    const auto self = std::this_thread::get_id();
    if (owner_ == self) {
        ++count_;
        return true;
    }
    if (owner_ != std::thread::id() || !flockRetrying(fd_, LOCK_EX | LOCK_NB)) return false;
    owner_ = self;
    count_ = 1;
    return true;
}

bool CrossProcessLock::unlock() {
    std::lock_guard guard(mutex_);
    // False, changing nothing, for a thread that holds no take. After lock, lock, unlock the count
    // is 1 and the file stays locked; the second unlock releases it.
    if (!ownDescription() || owner_ != std::this_thread::get_id() || count_ == 0) return false;
    if (--count_ == 0) {
        flockRetrying(fd_, LOCK_UN);
        owner_ = std::thread::id();
        released_.notify_all();
    }
    return true;
}

// The descriptor as it stands now; a forked child's reopen changes it.
unsigned CrossProcessLock::handle() const { return static_cast<unsigned>(fd_); }

}  // namespace devio::platform
