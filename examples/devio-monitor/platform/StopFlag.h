#pragma once
// SIGINT and SIGTERM end the monitor through its normal end (the library
// shuts down, threads are joined): the first one only raises this flag. A
// second one acts as if unhandled. At most one object at a time.

#include <signal.h>

namespace devio_monitor {

class StopFlag {
public:
    StopFlag();
    ~StopFlag();
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    bool raised() const;

private:
    struct sigaction previous_[2] = {};  // SIGINT, SIGTERM as they were
    bool caught_[2] = {false, false};
};

}  // namespace devio_monitor
