/*
 * Forwards an immediate stop to StopSignals, false when none lives.
 */
#include "app/ui/console/StopNow.h"

#include "app/ui/console/StopSignals.h"

namespace r88app {

bool StopNow::request() { return StopSignals::stopNow(); }

}  // namespace r88app
