#pragma once
/// \file
/// DEVIO_API marks what the shared library exports: its public classes and
/// functions. Everything else is built with hidden visibility and stays
/// inside the library. The static libraries ignore it.

#if defined(_WIN32)
#define DEVIO_API
#else
#define DEVIO_API __attribute__((visibility("default")))
#endif
