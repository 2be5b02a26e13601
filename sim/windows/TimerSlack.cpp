#include "sim/TimerSlack.h"

namespace sim {

// Windows has no per-thread slack; the system timer's resolution is
// process-wide and left alone (raising it costs every program power).
void TimerSlack::sharpenThisThread() {}

}  // namespace sim
