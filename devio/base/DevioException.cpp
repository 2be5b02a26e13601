/*
 * Carries a failure's code, system code and static message, and copies them into the calling
 * thread's error record.
 */
#include "devio/base/DevioException.h"

#include "devio/base/ThreadError.h"

namespace devio {

// A null message gives an empty what(), while str() stays null.
DevioException::DevioException(const char* message, ErrorCode code, std::uint32_t sys)
    : std::runtime_error(message != nullptr ? message : ""), code_(code), sys_(sys), str_(message) {}

void DevioException::to_thread_error() const { ThreadError::set(code_, sys_, str_); }

}  // namespace devio
