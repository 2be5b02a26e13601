#pragma once
/// \file
/// How a device manager makes its timers: by default the library's own
/// (devio::Timer); tests give timers with short periods.

#include <functional>
#include <memory>

#include "devio/base/ITimer.h"

namespace devio {

using TimerMaker = std::function<std::shared_ptr<ITimer>(int id)>;

}  // namespace devio
