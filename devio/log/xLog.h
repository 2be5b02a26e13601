#pragma once
/// \file
/// xLog: the library's logging call. Levels: 0 ERROR, 1 WARNING, 2 INFO,
/// 3 DEBUG, 4 VERBOSE. Configures itself on first use.

#include "devio/Export.h"

namespace devio {

DEVIO_API bool xLogPrint(const char* tag, unsigned level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Logs an assertion failure and returns true when condition is false; never stops the program.
DEVIO_API bool xAssert(bool condition, const char* expression, const char* file, int line);

// Reads the settings and writes the run header; xLogPrint does it on its first call.
DEVIO_API void xLogInit();

// For lines logged during static initialisation and destruction: they wait
// until something else starts xLog (and are dropped if nothing does), so a
// program that only prints its usage starts no logging and makes no file.
// Once xLog runs, the line is logged at once.
DEVIO_API void xLogPrintOnceStarted(const char* tag, unsigned level, const char* function, const char* message);

}  // namespace devio

#define DEVIO_ASSERT(cond) ::devio::xAssert(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
