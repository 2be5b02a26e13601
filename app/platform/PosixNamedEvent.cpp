#include "app/platform/PosixNamedEvent.h"

namespace r88app::platform {

PosixNamedEvent::PosixNamedEvent(sem_t* semaphore, std::string name, bool unlinkOnClose)
    : semaphore_(semaphore), name_(std::move(name)), unlinkOnClose_(unlinkOnClose) {}

PosixNamedEvent::~PosixNamedEvent() {
    ::sem_close(semaphore_);
    if (unlinkOnClose_) ::sem_unlink(name_.c_str());
}

bool PosixNamedEvent::set() {
    // A set event stays set: posting again would let a second waiter through.
    int value = 0;
    if (::sem_getvalue(semaphore_, &value) == 0 && value > 0) return true;
    return ::sem_post(semaphore_) == 0;
}

}  // namespace r88app::platform
