/*
 * Builds DevioFailure, the C++ exception for a failed library call, and turns it into the Python
 * exception devio.DevioError. The message is composed once, in the constructor, from the
 * operation, the error code, an optional host error and an optional text. fromThread() fills the
 * same fields from the calling thread's error record. bind() creates the exception type, keeps it
 * in g_devio_error, and registers the translator that copies err, sys and str onto each raised
 * instance.
 */
#include "DevioFailure.h"

#include <cstdio>

#include <devio/base/ThreadError.h>

namespace py = pybind11;

namespace devio::python {

namespace {

// Example: operation "enable", err 5, sys 0x1f and text "busy" give "enable failed: error 5
// (busy), system error 0x1f". A null text or a zero sys leaves its part out.
std::string message(const std::string& operation, ErrorCode err, std::uint32_t sys, const char* text) {
    std::string out = operation + " failed: error " + std::to_string(static_cast<int>(err));
    if (text != nullptr) out += std::string(" (") + text + ")";
    if (sys != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(sys));
        out += std::string(", system error ") + hex;
    }
    return out;
}

// Owned for the life of the process: a translator may run during interpreter
// shutdown, and a static py::object would be released after it.
PyObject* g_devio_error = nullptr;

}  // namespace

DevioFailure::DevioFailure(const std::string& operation, ErrorCode err, std::uint32_t sys, const char* text)
    : std::runtime_error(message(operation, err, sys, text)), err_(err), sys_(sys) {
    if (text != nullptr) text_ = text;
}

DevioFailure DevioFailure::fromThread(const std::string& operation) {
    const ThreadError record = ThreadError::current();
    return DevioFailure(operation, record.err, record.sys, record.str);
}

void DevioFailure::bind(py::module_& module) {
    g_devio_error = PyErr_NewExceptionWithDoc(
        "devio.DevioError",
        "A library call failed. Attributes: err (the library's error code number, 0 when it gave none), "
        "sys (host error value or the device's raw error byte, else 0), str (the library's description "
        "of the failing call, or None).",
        PyExc_Exception, nullptr);
    if (g_devio_error == nullptr) throw py::error_already_set();
    py::handle type(g_devio_error);
    type.attr("err") = 0;
    type.attr("sys") = 0;
    type.attr("str") = py::none();
    module.add_object("DevioError", py::reinterpret_borrow<py::object>(type));

    // Only DevioFailure is caught here: any other exception leaves this lambda, and pybind11 tries
    // its other translators. The class-level defaults set above cover DevioError instances raised
    // from Python without these attributes.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const DevioFailure& failure) {
            py::handle type(g_devio_error);
            py::object error = type(failure.what());
            error.attr("err") = static_cast<int>(failure.err());
            error.attr("sys") = failure.sys();
            error.attr("str") = failure.text() ? py::object(py::str(*failure.text())) : py::object(py::none());
            PyErr_SetObject(g_devio_error, error.ptr());
        }
    });
}

}  // namespace devio::python
