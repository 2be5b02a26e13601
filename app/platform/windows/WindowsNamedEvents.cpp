#include "app/platform/windows/WindowsNamedEvents.h"

#include <string>

#include "app/platform/windows/WindowsNamedEvent.h"
#include "devio/platform/WideText.h"

namespace r88app::platform {

// The kernel checks the object's security on open: one owned by someone we
// may not signal is refused there rather than judged here.
NamedEventLookup WindowsNamedEvents::open(std::string_view name) {
    if (name.empty()) return {};
    devio::platform::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, devio::platform::WideText::fromUtf8(name).c_str()));
    if (!event.valid()) return {};
    return {std::make_unique<WindowsNamedEvent>(std::move(event)), false};
}

NamedEventLookup WindowsNamedEvents::create(std::string_view name) {
    if (name.empty()) return {};
    devio::platform::UniqueHandle event(::CreateEventW(nullptr, FALSE, FALSE, devio::platform::WideText::fromUtf8(name).c_str()));
    if (!event.valid()) return {};
    return {std::make_unique<WindowsNamedEvent>(std::move(event)), false};
}

}  // namespace r88app::platform
