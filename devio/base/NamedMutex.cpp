/*
 * Wraps a cross-process lock opened by name: the constructor opens it and, if asked, takes it at
 * once, and the destructor releases it and closes the handle. Each operation first asks
 * missingHandle(), so an unnamed mutex, or one whose lock could not be opened, turns every call
 * into a no-op.
 */
#include "devio/base/NamedMutex.h"

#include <cstddef>
#include <utility>

#include "devio/log/xLog.h"
#include "devio/platform/CrossProcessLock.h"

namespace devio {

NamedMutex::NamedMutex(std::string name, bool lock) : held(lock), name_(std::move(name)) {
    // An empty name opens nothing, so every later call returns early.
    if (name_.empty()) return;
    init();
    if (held) this->lock();
}

void NamedMutex::init() {
    xLogPrint("Untagged", 3, "NamedMutex::init", "Mutex name: %s", name_.c_str());
    hMutex_ = platform::CrossProcessLock::open(name_);
    const std::string note = platform::CrossProcessLock::takeFolderNote();
    if (!note.empty()) xLogPrint("Untagged", 0, "NamedMutex::init", "%s", note.c_str());
}

NamedMutex::~NamedMutex() {
    if (held) unlock();
    if (hMutex_ != nullptr) {
        const unsigned handle = hMutex_->handle();
        hMutex_.reset();
        xLogPrint("Untagged", 2, "NamedMutex::~NamedMutex", "closed handle 0x%08x (hMutex)", handle);
    }
}

bool NamedMutex::missingHandle() const {
    if (name_.empty()) return true;
    if (hMutex_ != nullptr) return false;
    // The exchange lets only the first failing call assert.
    if (!reported_.exchange(true)) DEVIO_ASSERT(hMutex_ != NULL);
    return true;
}

void NamedMutex::lock() {
    if (missingHandle()) return;
    if (!hMutex_->lock()) {
        xLogPrint("Untagged", 0, "NamedMutex::lock", "could not lock mutex %s", name_.c_str());
    }
}

bool NamedMutex::lock_for(std::chrono::milliseconds wait) {
    // Having no lock to take counts as having acquired it.
    if (missingHandle()) return true;
    return hMutex_->lockFor(wait);
}

void NamedMutex::unlock() {
    if (missingHandle()) return;
    hMutex_->unlock();
}

}  // namespace devio
