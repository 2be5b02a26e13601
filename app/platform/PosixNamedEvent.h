#pragma once
// A named event over a POSIX named semaphore: setting it posts once, which
// releases one waiter, as an auto-reset event does.

#include "app/platform/INamedEvent.h"

#include <semaphore.h>
#include <string>

namespace r88app::platform {

class PosixNamedEvent : public INamedEvent {
public:
    // unlinkOnClose: the name goes with this handle, as a kernel event's name
    // goes with its last handle.
    PosixNamedEvent(sem_t* semaphore, std::string name, bool unlinkOnClose);
    ~PosixNamedEvent() override;
    PosixNamedEvent(const PosixNamedEvent&) = delete;
    PosixNamedEvent& operator=(const PosixNamedEvent&) = delete;

    bool set() override;

private:
    sem_t* semaphore_;
    std::string name_;
    bool unlinkOnClose_;
};

}  // namespace r88app::platform
