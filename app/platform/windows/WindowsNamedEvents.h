#pragma once
// Named events in the kernel's object namespace, under the names as given
// ("Global\\..." reaches every session).

#include "app/platform/INamedEvents.h"

namespace r88app::platform {

class WindowsNamedEvents : public INamedEvents {
public:
    NamedEventLookup open(std::string_view name) override;
    // Auto-reset, not set, default security.
    NamedEventLookup create(std::string_view name) override;
};

}  // namespace r88app::platform
