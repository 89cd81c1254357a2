# Linux on i686 (32-bit) from Debian's cross compiler
# (g++-i686-linux-gnu), linked statically, so that qemu-user runs the
# programs and the tests without the target's shared libraries. zlib's
# headers and static library for i686 are given by the caller
# (tests/suites/cross.sh takes them from Debian's zlib1g-dev:i386).
#
#   cmake -S . -B build-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake \
#     -DZEDCOPY_GTEST_SOURCE=/usr/src/googletest \
#     -DZLIB_INCLUDE_DIR=ROOT/usr/include -DZLIB_LIBRARY=ROOT/usr/lib/.../libz.a
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
