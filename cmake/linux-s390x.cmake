# Linux on s390x (big-endian) from Debian's cross compiler
# (g++-s390x-linux-gnu), linked statically, so that qemu-user runs the
# programs and the tests without the target's shared libraries. zlib's
# headers and static library for s390x are given by the caller
# (tests/suites/cross.sh takes them from Debian's zlib1g-dev:s390x).
#
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake \
#     -DZEDCOPY_GTEST_SOURCE=/usr/src/googletest \
#     -DZLIB_INCLUDE_DIR=ROOT/usr/include -DZLIB_LIBRARY=ROOT/usr/lib/.../libz.a
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
