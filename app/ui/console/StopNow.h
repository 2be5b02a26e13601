#pragma once
// The program asks its own run to end at once, as a stop signal would but
// without waiting for the transfer's outcome (a replay that left its
// recording can be answered by nothing any more).

namespace r88app {

class StopNow {
public:
    // False when this host's front ends cannot carry it; the caller then
    // stops the run the way a service manager would.
    static bool request();
};

}  // namespace r88app
