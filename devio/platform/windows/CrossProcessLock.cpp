#include "devio/platform/CrossProcessLock.h"

#include <windows.h>

#include <cstdint>
#include <map>

#include "devio/platform/LockName.h"
#include "devio/platform/WideText.h"

// A named kernel mutex in the session's namespace. The kernel gives the mutex
// up when its holder dies (the next waiter sees WAIT_ABANDONED and owns it).
// Kernel handles carry 32 significant bits, so the int member holds one
// (HandleToLong/LongToHandle).

namespace devio::platform {

namespace {

HANDLE handleOf(int value) { return LongToHandle(value); }

struct Namespace {
    std::mutex mutex;
    std::map<std::filesystem::path, std::weak_ptr<CrossProcessLock>> locks;
};

// Never destroyed: a lock kept by a static object may be released during static destruction.
Namespace& names() {
    static Namespace* const table = new Namespace();
    return *table;
}

}  // namespace

std::filesystem::path CrossProcessLock::folder() { return std::filesystem::path(L"Local"); }

// The session's namespace is the user's own: there is no folder to take over.
std::string CrossProcessLock::takeFolderNote() { return {}; }

std::string CrossProcessLock::fileName(std::string_view name) { return LockName::encode(name, "devio-"); }

std::shared_ptr<CrossProcessLock> CrossProcessLock::open(std::string_view name) {
    const std::filesystem::path path = folder() / fileName(name);
    Namespace& table = names();
    std::lock_guard guard(table.mutex);
    const auto entry = table.locks.find(path);
    if (entry != table.locks.end()) {
        if (auto existing = entry->second.lock()) return existing;
    }
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, path.wstring().c_str());
    if (mutex == nullptr) return nullptr;
    std::shared_ptr<CrossProcessLock> created(new CrossProcessLock(path, HandleToLong(mutex)));
    table.locks[path] = created;
    return created;
}

CrossProcessLock::CrossProcessLock(std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd), pid_(static_cast<int>(::GetCurrentProcessId())) {}

CrossProcessLock::~CrossProcessLock() {
    ::CloseHandle(handleOf(fd_));
    Namespace& table = names();
    std::lock_guard guard(table.mutex);
    const auto entry = table.locks.find(path_);
    if (entry != table.locks.end() && entry->second.expired()) table.locks.erase(entry);
}

// No fork on Windows: the handle is always this process's own.
bool CrossProcessLock::ownDescription() { return true; }

bool CrossProcessLock::lock() { return acquire(std::nullopt); }

bool CrossProcessLock::lockFor(std::chrono::milliseconds wait) { return acquire(Clock::now() + wait); }

bool CrossProcessLock::acquire(std::optional<Clock::time_point> deadline) {
    std::unique_lock guard(mutex_);
    const auto self = std::this_thread::get_id();
    if (owner_ == self) {
        ++count_;
        return true;
    }
    const auto free = [this] { return owner_ == std::thread::id(); };
    if (!deadline) {
        released_.wait(guard, free);
    } else if (!released_.wait_until(guard, *deadline, free)) {
        return false;
    }
    owner_ = self;
    guard.unlock();
    DWORD wait = INFINITE;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        wait = static_cast<DWORD>(left > 0 ? left : 0);
    }
    // The kernel mutex belongs to the waiting thread, which is also the one that releases it.
    const DWORD waited = ::WaitForSingleObject(handleOf(fd_), wait);
    guard.lock();
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        owner_ = std::thread::id();
        released_.notify_all();
        return false;
    }
    count_ = 1;
    return true;
}

bool CrossProcessLock::tryLock() {
    std::lock_guard guard(mutex_);
    const auto self = std::this_thread::get_id();
    if (owner_ == self) {
        ++count_;
        return true;
    }
    if (owner_ != std::thread::id()) return false;
    const DWORD waited = ::WaitForSingleObject(handleOf(fd_), 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    owner_ = self;
    count_ = 1;
    return true;
}

bool CrossProcessLock::unlock() {
    std::lock_guard guard(mutex_);
    if (owner_ != std::this_thread::get_id() || count_ == 0) return false;
    if (--count_ == 0) {
        ::ReleaseMutex(handleOf(fd_));
        owner_ = std::thread::id();
        released_.notify_all();
    }
    return true;
}

unsigned CrossProcessLock::handle() const { return static_cast<unsigned>(fd_); }

}  // namespace devio::platform
