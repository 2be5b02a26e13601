# The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME "${R88_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${R88_MAKER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${R88_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the R88 VANTA gaming mouse")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds the R88 VANTA wired gaming mouse, reads its firmware version and, when
the mouse is older than the firmware this package carries, installs it over
USB HID, in a window or on the terminal. The update erases the profiles
stored on the mouse.

The package includes a udev rule that lets the user at the seat open the mouse
and its bootloader (and no other device) without root.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Files whose destination is absolute (the udev rule, when udev names its
# directory) land in the package, not on the packaging machine; the install
# prefix then is CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${R88_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${R88_HOMEPAGE}")
# The libraries the program links (Qt, libudev, libc) from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without it the window cannot open on a Wayland session; the program then
# uses the terminal, so it is not a hard dependency.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm")

include(CPack)
