#include "app/platform/windows/WindowsNamedEvents.h"

#include <string>

#include "app/platform/windows/WindowsNamedEvent.h"

namespace r88app::platform {

// The kernel checks the object's security on open: one owned by someone we
// may not signal is refused there rather than judged here.
NamedEventLookup WindowsNamedEvents::open(std::wstring_view name) {
    if (name.empty()) return {};
    devio::platform::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, std::wstring(name).c_str()));
    if (!event.valid()) return {};
    return {std::make_unique<WindowsNamedEvent>(std::move(event)), false};
}

NamedEventLookup WindowsNamedEvents::create(std::wstring_view name) {
    if (name.empty()) return {};
    devio::platform::UniqueHandle event(::CreateEventW(nullptr, FALSE, FALSE, std::wstring(name).c_str()));
    if (!event.valid()) return {};
    return {std::make_unique<WindowsNamedEvent>(std::move(event)), false};
}

}  // namespace r88app::platform
