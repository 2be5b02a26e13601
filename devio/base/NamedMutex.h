#pragma once
// A mutex shared by name with every thread and process of the user, so that
// programs talking to the same device do not interleave their exchanges.
// Re-entrant for the thread that holds it.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace devio {

namespace platform {
class CrossProcessLock;
}

class NamedMutex {
public:
    // An empty name makes a mutex that does nothing. With lock, waits for the
    // mutex now and releases it at destruction.
    NamedMutex(std::string name, bool lock);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    void lock();
    // Waits at most wait. False when another holder kept it; true when held,
    // and also when there is no lock to take (no name, or the host gave none).
    bool lock_for(std::chrono::milliseconds wait);
    void unlock();

private:
    void init();
    // Whether a name was given but could not be turned into a lock; says so
    // once per mutex (an exchange mutex is taken thousands of times an update).
    bool missingHandle() const;

    bool held;
    std::string name_;
    std::shared_ptr<platform::CrossProcessLock> hMutex_;
    mutable std::atomic<bool> reported_{false};
};

}  // namespace devio
