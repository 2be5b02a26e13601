#pragma once
// Finds and creates named events by the names other programs know them by.

#include "app/platform/INamedEvent.h"

#include <memory>
#include <string_view>

namespace r88app::platform {

struct NamedEventLookup {
    std::unique_ptr<INamedEvent> event;  // null when missing, failed or refused
    // The name is held by another user's object, which is refused.
    bool otherOwner = false;
};

// Names are UTF-8.
class INamedEvents {
public:
    virtual ~INamedEvents() = default;
    // An event another program created; no event when it does not exist.
    virtual NamedEventLookup open(std::string_view name) = 0;
    // Creates the event (not set), or opens it when it already exists; no
    // event on failure. The name is released when the returned event is
    // destroyed.
    virtual NamedEventLookup create(std::string_view name) = 0;
};

}  // namespace r88app::platform
