# The page's build (emcmake cmake): zeddisk's commands and the core below
# them compiled to WebAssembly, one .wasm and one .js, copied with the page
# into web/dist/ (or ZEDCOPY_WEB_DIST). gzip is the browser's own
# (DecompressionStream, CompressionStream; src/web/gzip_stored.cc), and a
# zip archive's members are inflated by the browser too
# (src/web/zip_stored.cc), so zlib is not in the page.
set(ZEDCOPY_WEB_DIST ${CMAKE_SOURCE_DIR}/web/dist CACHE PATH "Where the page is put together")

set(web_sources ${ZEDCOPY_SOURCES} ${ZEDDISK_COMMAND_SOURCES})
list(REMOVE_ITEM web_sources src/pc/storage/gzip.cc)
# No PNG files in the page: its pictures go to a canvas.
list(APPEND web_sources src/web/api.cc src/web/gzip_stored.cc src/web/zip_stored.cc
     src/content/png_none.cc)

add_executable(zedweb ${web_sources})
target_include_directories(zedweb PRIVATE src)
target_compile_options(zedweb PRIVATE -Os)
set(web_exports _web_ls _web_check _web_map _web_cat _web_put _web_rm _web_erased _web_undelete
    _web_label _web_list _web_screen _web_wrap_gzip _web_format _web_convert)
list(JOIN web_exports "," web_exports_joined)
target_link_options(zedweb PRIVATE
  -Os
  -sMODULARIZE=1
  -sEXPORT_NAME=createZedweb
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=0
  -sEXPORTED_FUNCTIONS=[${web_exports_joined}]
  -sEXPORTED_RUNTIME_METHODS=[FS,ccall]
)
set_target_properties(zedweb PROPERTIES SUFFIX ".js")

set(web_page web/index.html web/style.css web/page.js web/zip.js)
add_custom_target(web ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEDCOPY_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zedweb>
          $<TARGET_FILE_DIR:zedweb>/zedweb.wasm ${ZEDCOPY_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_page} ${ZEDCOPY_WEB_DIST}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS zedweb ${web_page}
  COMMENT "The page in ${ZEDCOPY_WEB_DIST}")
