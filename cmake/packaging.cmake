# Install rules and the packages: a Debian package, or on Windows a zip.
#
#   cmake --install <build> --prefix <dir>   puts bin/zedcopy, bin/zeddisk,
#                                            their pages in share/man/man1 and
#                                            zeddisk's bash completion there
#   cpack -G DEB --config <build>/CPackConfig.cmake
#                                            builds zedcopy_<version>_<arch>.deb
#
# The package installs the same files under /usr. Its library
# dependencies are computed from the binary by dpkg-shlibdeps (dpkg-dev), which
# needs the file utility as well.
#
# On Windows:
#   cpack -G ZIP --config <build>/CPackConfig.cmake
#                                            builds zedcopy-<version>-windows-<processor>.zip
# with the programs, README.md and the manual pages as text (made with groff
# at build time), all in one folder.

if(WIN32)
  include(cmake/packaging-windows.cmake)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS zedcopy zeddisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/zedcopy.1
              ${CMAKE_CURRENT_SOURCE_DIR}/man/zeddisk.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/zeddisk
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(ZEDCOPY_PACKAGE_MAINTAINER "zedcopy maintainers <zedcopy@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME zedcopy)
set(CPACK_PACKAGE_VENDOR "zedcopy maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy files between Sam-format floppy disks and the host")
set(CPACK_PACKAGE_DESCRIPTION
    "zedcopy lists, copies, erases and dumps files on a floppy disk in Sam\n\
format (80 tracks, 2 sides, 10 sectors of 512 bytes, as Samdos and\n\
Masterdos use), held in a raw 819200-byte disk image or in a real floppy\n\
drive, and formats and names such disks. Files copied to the host can keep\n\
their type, name and load information in a 40-byte KDSK header, which is\n\
honoured when they are copied back. zeddisk, its companion, does the same\n\
with today's conventions: exact names and wildcards, errors on standard\n\
error, and a check, a map and conversion between image containers.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEDCOPY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
