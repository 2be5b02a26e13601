#pragma once
/// \file
/// Lets library singletons stop their threads while main() is still running
/// rather than during static destruction: singletons register clean-up
/// functions, the application holds a Guard for the length of main().
/// A program of the shared library holds one too (or shuts the facade down
/// before main returns): a device manager still alive when static objects are
/// destroyed ends the process with status 0, whatever main returned.

#include "devio/Export.h"

namespace devio {

class DEVIO_API Vs2003SingletonThreadCleanup {
public:
    using Function = void (*)();

    // Appends a clean-up function; they run in registration order.
    static void register_cleanup(Function function);

    // Called before a singleton joins threads that may still be running.
    // Outside main() (guard gone or never made) it ends the process with status 0.
    static void about_to_join();

    // Construct one at the start of main(); its destructor runs the clean-ups.
    class Guard {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };
};

}  // namespace devio
