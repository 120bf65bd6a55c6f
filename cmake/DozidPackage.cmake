# The binary packages: cpack -G DEB and cpack -G TGZ in a build folder. Both
# hold what `cmake --install` installs: the three programs for real
# hardware and the two simulated ones, their manual pages (gzipped), the README, the licence, the
# copyright file and the changelog (cmake/DozidDocs.cmake), and the systemd
# unit that makes the board safe when its port appears, with the udev rule
# that starts it as an example (below). The Debian dependencies come from
# dpkg-shlibdeps (package dpkg-dev), not from here.

# dozid-safe@PORT.service runs `dozid --safe --port PORT` (found on the
# system's path, /usr/bin or /usr/local/bin alike). Nothing starts it until
# the user copies the example rule to /etc/udev/rules.d/ for the board's
# port: never for every port, since the board search writes to the port.
# systemd and udev also read lib/ under /usr/local.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dozid-safe@.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-dozid-safe.rules
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
set(CPACK_PACKAGE_NAME dozid)
set(CPACK_PACKAGE_VENDOR "the dozid authors")
set(CPACK_PACKAGE_CONTACT "${DOZID_MAINTAINER}") # cmake/DozidDocs.cmake
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOZID_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC software for a parallel-port EPROM programmer board")
set(CPACK_PACKAGE_DESCRIPTION
    "Programs for a home-built EPROM programmer board on a PC parallel port:
rigcheck, the bench self-test of the board (address counter, data latch and
read-back, supply voltages); dozid, which blank-checks, reads, programs and
verifies the 28-pin EPROMs of its parts table (2764A, 27C64, 27128A,
27C128, 27256 and 27C256 programmed, the 27512s and older parts read) from
its operator menu or its command line, with S-record, Intel HEX and raw
image files; and pcbflip, which swaps the header of a PCB design file
between versions 4 and 5. rigcheck-sim and dozid-sim are the same programs
on a simulated board with a simulated part, to try everything before the
board exists. The port is reached through the kernel's ppdev devices
(/dev/parport*).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
