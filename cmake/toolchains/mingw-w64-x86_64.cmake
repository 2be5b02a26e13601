# Cross-building the Windows program with Debian's mingw-w64 (posix threads:
# std::thread and std::mutex need them). Programs the build runs, and the tests,
# run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(R88_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${R88_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${R88_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${R88_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${R88_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler to ship beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")

# Quiet, and in a Wine prefix of the build's own (made on first use).
find_program(R88_WINE NAMES wine64 wine)
if(R88_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${R88_WINE})
endif()
