#pragma once
// A failed library call with the error record the library left on the
// calling thread. Thrown where the GIL may be released; pybind11 turns it
// into devio.DevioError once the GIL is held again.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include <devio/base/ErrorCode.h>

namespace devio::python {

class DevioFailure : public std::runtime_error {
public:
    DevioFailure(const std::string& operation, ErrorCode err, std::uint32_t sys, const char* text);

    // The calling thread's record: call right after the failing call, on its thread.
    static DevioFailure fromThread(const std::string& operation);

    ErrorCode err() const { return err_; }
    std::uint32_t sys() const { return sys_; }
    const std::optional<std::string>& text() const { return text_; }

    // Adds devio.DevioError to the module and translates DevioFailure into it.
    static void bind(pybind11::module_& module);

private:
    ErrorCode err_;
    std::uint32_t sys_;
    std::optional<std::string> text_;
};

}  // namespace devio::python
