#include "devio/base/ThreadError.h"

namespace devio {

namespace {
// Zero-initialised for every new thread.
thread_local ThreadError t_record;
}  // namespace

void ThreadError::set(ErrorCode err, std::uint32_t sys, const char* str) {
    t_record.err = err;
    t_record.sys = sys;
    t_record.str = str;
}

void ThreadError::clear() { set(NoError, 0, nullptr); }

ThreadError ThreadError::current() { return t_record; }

}  // namespace devio
