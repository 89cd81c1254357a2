# Read by cpack for each package it makes (CPACK_GENERATOR is the one at
# hand). The tarball is for systems outside Debian: its programs carry the
# C++ runtime, and it holds bin/ and share/ under its own folder.
if(CPACK_GENERATOR STREQUAL "TGZ")
  if(NOT CPACK_ZEDCOPY_STATIC_RUNTIME)
    message(FATAL_ERROR "the tarball is made from a build with -DZEDCOPY_STATIC_RUNTIME=ON")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
