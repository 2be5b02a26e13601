#include "sim/TimerSlack.h"

#include <sys/prctl.h>

namespace sim {

void TimerSlack::sharpenThisThread() {
    // The default slack lets the kernel fire timed waits tens of microseconds late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace sim
