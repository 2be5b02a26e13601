#include "app/ui/console/StopNow.h"

namespace r88app {

// The Windows console's stop event has no way to say "now".
bool StopNow::request() { return false; }

}  // namespace r88app
