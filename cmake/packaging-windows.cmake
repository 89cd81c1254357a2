# The Windows zip: the programs, the README, the licence and the manual
# pages as plain text, side by side in zedcopy-<version>-windows-<processor>/ (x86_64,
# i686).
find_program(GROFF groff)
if(NOT GROFF)
  message(NOTICE "groff was not found: the zip package will lack the manual pages as text")
endif()

set(ZEDCOPY_PROGRAMS zedcopy)
if(TARGET zeddisk)
  list(APPEND ZEDCOPY_PROGRAMS zeddisk)
endif()
install(TARGETS ${ZEDCOPY_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION .)

# groff's plain text: no escape sequences, no overstriking.
foreach(program IN LISTS ZEDCOPY_PROGRAMS)
  set(page ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
  if(GROFF AND EXISTS ${page})
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
              ${GROFF} -t -man -rHY=0 -Tutf8 -P-c -P-b -P-o -P-u ${page} > ${text}
      DEPENDS ${page} VERBATIM)
    add_custom_target(${program}_manual_text ALL DEPENDS ${text})
    install(FILES ${text} DESTINATION .)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME zedcopy)
set(CPACK_PACKAGE_VENDOR "zedcopy maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy files between Sam-format floppy disks and the host")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME zedcopy-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
include(CPack)
