# libdevio.so: the layers' objects in one shared library for other programs.
# It exports what DEVIO_API marks (the public headers of public-headers.txt)
# and, through its version script, nothing of what it uses (the C++ library's
# templates stay inside). The updater keeps linking the static layers.

set(DEVIO_LIBRARY_VERSION 0.1.0 CACHE INTERNAL "libdevio's own version")
set(DEVIO_SOVERSION 0 CACHE INTERNAL "libdevio's ABI number (its SONAME)")

include(GNUInstallDirs)

# Every name resolved at link time, except under a sanitizer: clang leaves its
# runtime's names to the executable.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(R88_SHARED_NO_UNDEFINED "")
else()
  set(R88_SHARED_NO_UNDEFINED "-Wl,--no-undefined")
endif()
set(R88_SHARED_NO_UNDEFINED "${R88_SHARED_NO_UNDEFINED}" CACHE INTERNAL "")

set(devio_layers devio_platform devio_platform_linux devio_log devio_base devio_hardware
                 devio_protocol devio_features devio_manager)
set(shared_objects "")
foreach(layer IN LISTS devio_layers)
  list(APPEND shared_objects $<TARGET_OBJECTS:${layer}>)
endforeach()

add_library(devio_shared SHARED ${shared_objects})
add_library(devio::devio ALIAS devio_shared)
set_target_properties(devio_shared PROPERTIES
  OUTPUT_NAME devio
  VERSION ${DEVIO_LIBRARY_VERSION}
  SOVERSION ${DEVIO_SOVERSION}
  LINKER_LANGUAGE CXX
  EXPORT_NAME devio
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/devio.map)
target_link_options(devio_shared PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/devio.map ${R88_SHARED_NO_UNDEFINED})
# What the layers link from outside (their usage requirements are not taken,
# or the static layers would come in a second time).
target_link_libraries(devio_shared PRIVATE Threads::Threads ${R88_UDEV_LIBRARY} PkgConfig::R88_SYSTEMD)
foreach(layer IN LISTS devio_layers)
  add_dependencies(devio_shared ${layer})
endforeach()
# In the build tree a program sees the layers' include roots; installed, the
# public headers under include/.
foreach(layer IN LISTS devio_layers ITEMS devio_feature_interfaces)
  target_include_directories(devio_shared INTERFACE $<BUILD_INTERFACE:${R88_INCLUDE_ROOTS}/${layer}>)
endforeach()
target_include_directories(devio_shared INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(devio_shared INTERFACE cxx_std_20)
