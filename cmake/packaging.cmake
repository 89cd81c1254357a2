# Install rules and the packages: a Debian package, or on Windows a zip.
#
#   cmake --install <build> --prefix <dir>   puts bin/zedcopy, bin/zeddisk,
#                                            their pages in share/man/man1 and
#                                            their bash completions there
#   cpack -G DEB --config <build>/CPackConfig.cmake
#                                            builds zedcopy_<version>_<arch>.deb
#
# The package installs the same files under /usr: the programs, their
# manual pages (gzipped, as Debian keeps them), their completions, and the
# copyright notice and changelog in share/doc/zedcopy. Its library
# dependencies are computed from the binary by dpkg-shlibdeps (dpkg-dev), which
# needs the file utility as well.
#
#   cpack -G TGZ --config <build>/CPackConfig.cmake
#                                            builds zedcopy-<version>-linux-<processor>.tar.gz
# with bin/, share/man/man1 and the rest under one folder, for systems
# outside Debian: only from a build with ZEDCOPY_STATIC_RUNTIME, so that
# its programs carry the C++ runtime (they start without the loader
# binding it, and run where another libstdc++ is installed).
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

set(ZEDCOPY_PACKAGE_MAINTAINER "zedcopy maintainers <maintainers@zedcopy.example>"
    CACHE STRING "Maintainer field of the Debian package, and the contact its copyright file names")
# The date of this version's changelog entry (RFC 5322), fixed so that two
# builds of one version make the same package.
set(ZEDCOPY_RELEASE_DATE "Thu, 24 Dec 2026 12:00:00 +0000")

# Gzipped as Debian wants them: the best compression, no name or time inside.
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(cmake/debian/changelog.in ${packaging_dir}/changelog @ONLY)
configure_file(cmake/debian/copyright.in ${packaging_dir}/copyright @ONLY)
set(gzipped)
foreach(source man/zedcopy.1 man/zeddisk.1 ${packaging_dir}/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_command(OUTPUT ${packaging_dir}/gz/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${path} ${packaging_dir}/gz/${name}
    COMMAND gzip -9nf ${packaging_dir}/gz/${name}
    DEPENDS ${path} VERBATIM)
  list(APPEND gzipped ${packaging_dir}/gz/${name}.gz)
endforeach()
add_custom_target(zedcopy_gzipped_files ALL DEPENDS ${gzipped})

install(TARGETS zedcopy zeddisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/gz/zedcopy.1.gz ${packaging_dir}/gz/zeddisk.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/zeddisk ${CMAKE_CURRENT_SOURCE_DIR}/completion/zedcopy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${packaging_dir}/copyright ${packaging_dir}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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

set(CPACK_PACKAGE_FILE_NAME zedcopy-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_ZEDCOPY_STATIC_RUNTIME ${ZEDCOPY_STATIC_RUNTIME})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-per-generator.cmake)

include(CPack)
