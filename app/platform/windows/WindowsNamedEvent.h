#pragma once
// A named kernel event held open; set() raises it.

#include <windows.h>

#include "app/platform/INamedEvent.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

class WindowsNamedEvent : public INamedEvent {
public:
    explicit WindowsNamedEvent(devio::platform::UniqueHandle event) : event_(std::move(event)) {}
    bool set() override { return ::SetEvent(event_.get()) != FALSE; }

private:
    devio::platform::UniqueHandle event_;
};

}  // namespace r88app::platform
