#pragma once
// A named event shared with other processes; closed when destroyed.

namespace r88app::platform {

class INamedEvent {
public:
    virtual ~INamedEvent() = default;
    virtual bool set() = 0;
};

}  // namespace r88app::platform
