# The Debian packages, one per install component: cpack -G DEB in the build
# folder. The updater's package, and devio for other programs: libdevio0 (the
# shared libraries), libdevio-dev (what a program builds with) and
# python3-devio (the Python module, when the build has one). The components
# are named after their packages.
set(CPACK_PACKAGE_NAME "${R88_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${R88_MAKER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${R88_MAINTAINER}")
# No package-wide summary: CPack would put it above every package's own
# description.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Files whose destination is absolute (the udev rule, when udev names its
# directory) land in the package, not on the packaging machine; the install
# prefix then is CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEB_COMPONENT_INSTALL ON)
# The release is that of the changelog's version, which the packages'
# dependencies on each other name.
string(REGEX REPLACE "^.*-" "" CPACK_DEBIAN_PACKAGE_RELEASE "${R88_DEB_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${R88_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${R88_HOMEPAGE}")
# The libraries each package's programs link (Qt, libudev, libc) from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The updater.
string(TOUPPER "${R88_PACKAGE_NAME}" updater)
set(CPACK_DEBIAN_${updater}_PACKAGE_NAME "${R88_PACKAGE_NAME}")
set(CPACK_DEBIAN_${updater}_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_${updater}_DESCRIPTION "firmware updater for the R88 VANTA gaming mouse
Finds the R88 VANTA wired gaming mouse, reads its firmware version and, when
the mouse is older than the firmware this package carries, installs it over
USB HID, in a window or on the terminal. The update erases the profiles
stored on the mouse.

The package includes a udev rule that lets the user at the seat open the mouse
and its bootloader (and no other device) without root.")
# Without it the window cannot open on a Wayland session; the program then
# uses the terminal, so it is not a hard dependency.
set(CPACK_DEBIAN_${updater}_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_${updater}_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm")

# The library packages come from the same source as the updater's.
foreach(component LIBDEVIO0 LIBDEVIO-DEV PYTHON3-DEVIO)
  set(CPACK_DEBIAN_${component}_PACKAGE_SOURCE "${R88_PACKAGE_NAME}")
endforeach()

set(CPACK_DEBIAN_LIBDEVIO0_PACKAGE_NAME "libdevio0")
set(CPACK_DEBIAN_LIBDEVIO0_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_LIBDEVIO0_DESCRIPTION "device library for ${R88_MAKER} mice (C++20)
devio finds ${R88_MAKER} mice on USB HID, speaks their Tavro protocol and
gives programs each device's features: firmware information, device name,
reset, special keys, wheel, lighting, onboard profiles and firmware update.

This package holds the shared libraries: libdevio and libdevio-sim, a
simulated host with a simulated mouse for testing programs without a device.")
# A shlibs file: programs built against this version need at least it (the
# SONAME changes when the ABI does). The other packages hold no library with a
# SONAME, so they get none.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ld.so's cache is updated by libc's trigger.
set(CPACK_DEBIAN_LIBDEVIO0_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/debian/libdevio0/triggers")

set(CPACK_DEBIAN_LIBDEVIO-DEV_PACKAGE_NAME "libdevio-dev")
set(CPACK_DEBIAN_LIBDEVIO-DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_LIBDEVIO-DEV_PACKAGE_DEPENDS "libdevio0 (= ${R88_DEB_VERSION})")
set(CPACK_DEBIAN_LIBDEVIO-DEV_DESCRIPTION "device library for ${R88_MAKER} mice (C++20) - development files
devio finds ${R88_MAKER} mice on USB HID, speaks their Tavro protocol and
gives programs each device's features.

This package holds what a program builds with: the C++ headers, the links to
the libraries, pkg-config files (devio, devio-sim) and a CMake package
(find_package(devio) with the targets devio::devio and devio::devio-sim).")

set(CPACK_DEBIAN_PYTHON3-DEVIO_PACKAGE_NAME "python3-devio")
set(CPACK_DEBIAN_PYTHON3-DEVIO_PACKAGE_SECTION "python")
# libdevio0 is named here: dpkg-shlibdeps cannot take it from a package that
# is not installed yet (the shlibs file would give the same).
set(CPACK_DEBIAN_PYTHON3-DEVIO_PACKAGE_DEPENDS "libdevio0 (>= ${R88_DEB_VERSION}), python3")
set(CPACK_DEBIAN_PYTHON3-DEVIO_DESCRIPTION "device library for ${R88_MAKER} mice - Python 3 module
devio finds ${R88_MAKER} mice on USB HID, speaks their Tavro protocol and
gives programs each device's features.

This package holds the Python 3 module of the library.")
# The module links libdevio.so.0 and libdevio-sim.so.0 of libdevio0, another
# package of this build: dpkg-shlibdeps finds them in the build tree (or it
# fails), and passes over their missing dependency information.
if(TARGET devio_shared)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
  foreach(library devio_shared devio_sim_shared)
    get_target_property(folder ${library} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${folder}")
  endforeach()
endif()

# Which packages the build makes: a component's package once an install rule
# gives it files. The Python module's rules may come from a folder added after
# this one, so the list is settled at the end of the configuration and given
# to cpack in its project file.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/CPackDebComponents.cmake")
# r88_settle_deb_components(<project file> <package list> <copyright> <changelog>
#                           <doc root> <updater component> <other component>...)
function(r88_settle_deb_components file list copyright changelog doc_root updater)
  get_cmake_property(installed COMPONENTS)
  set(packaged "")
  foreach(component IN ITEMS ${updater} ${ARGN})
    if(component IN_LIST installed)
      list(APPEND packaged ${component})
      # Each package carries the licence and the changelog (the updater's
      # rules install its own).
      if(NOT component STREQUAL updater)
        install(FILES ${copyright} ${changelog} DESTINATION ${doc_root}/${component} COMPONENT ${component})
      endif()
    endif()
  endforeach()
  list(REMOVE_ITEM installed ${packaged})
  if(installed)
    message(WARNING "Install components in no Debian package: ${installed} (see packaging/Package.cmake)")
  endif()
  file(WRITE ${file} "# The Debian packages of this build, one per component.\n"
                     "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
                     "  set(CPACK_COMPONENTS_ALL ${packaged})\n"
                     "endif()\n")
  list(JOIN packaged "\n" names)
  file(WRITE ${list} "${names}\n")
endfunction()
set(R88_DEB_PACKAGES ${CMAKE_CURRENT_BINARY_DIR}/deb-packages.txt CACHE INTERNAL "The Debian packages' names, one a line")
# The arguments are bound here: the deferred call would expand them in the
# top folder's scope.
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
  CALL r88_settle_deb_components [[${CPACK_PROJECT_CONFIG_FILE}]] [[${R88_DEB_PACKAGES}]]
  [[${CMAKE_CURRENT_BINARY_DIR}/doc/copyright]] [[${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian.gz]]
  [[${CMAKE_INSTALL_DATAROOTDIR}/doc]] [[${R88_PACKAGE_NAME}]] libdevio0 libdevio-dev python3-devio)")

include(CPack)
