#pragma once
// Finds and creates named events by the names other programs know them by.

#include "app/platform/INamedEvent.h"

#include <memory>
#include <string_view>

namespace r88app::platform {

class INamedEvents {
public:
    virtual ~INamedEvents() = default;
    // An event another program created; null when it does not exist.
    virtual std::unique_ptr<INamedEvent> open(std::wstring_view name) = 0;
    // Creates the event (not set), or opens it when it already exists; null on
    // failure. The name is released when the returned event is destroyed.
    virtual std::unique_ptr<INamedEvent> create(std::wstring_view name) = 0;
};

}  // namespace r88app::platform
