#!/usr/bin/env bash
# The programs on a big-endian system (s390x) and a 32-bit one (i686),
# cross-built with Debian's compilers and run under qemu-user: their unit
# and end-to-end tests pass, and the demo's steps, then the disk converted
# into every container (.gz too), give the same standard output and the
# same files byte for byte as BUILD-FOLDER's build. The cross builds are
# BUILD-FOLDER's siblings build-s390x and build-i686, made when missing;
# zlib for each comes from Debian's zlib1g-dev of that architecture
# (scripts/cross-zlib). An architecture whose compiler or qemu is not
# installed is skipped, and says so. Before them, the host layer on file
# systems that lack what it asks for: no hard links and no rename that
# refuses to replace (zeddisk get), no locks at all (a write-protected
# disk).
#
#   tests/suites/systems.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: systems.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
parent=$(dirname "$build")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS
jobs=$(nproc)
source "$source_dir/tests/suites/lib.sh"

# The demo's steps, then the disk in every container: FOLDER RUNNER...
# (the runner goes before each program's path).
steps() {
  local folder=$1 program=$2
  shift 2
  "$source_dir/scripts/demo-steps" "$folder" "$@" "$program/zedcopy" \
    --zeddisk "$@" "$program/zeddisk" || return 1
  (cd "$folder" && for container in sam.sad sam.mgt.gz sam.dsk.gz sam.sad.gz; do
    echo "\$ zeddisk convert sam.dsk $container"
    "$@" "$program/zeddisk" convert sam.dsk "$container" || exit 1
  done)
}

# zeddisk get where the file system has no hard links and no rename that
# refuses to replace (exFAT, FAT, many SMB shares): strace fails link() with
# EPERM and renameat2() with EINVAL, as such a file system does. Every file
# is placed whole, under its own name, nothing beside it, and a file that
# is there already is kept.
no_links() {
  local folder=$scratch/no-links
  mkdir -p "$folder/out"
  (cd "$folder" && ZEDCOPY_DRIVE0=disk.img "$build/zedcopy" /f >/dev/null &&
    head -c 30000 /dev/urandom >ONE && head -c 700 /dev/urandom >TWO &&
    ZEDCOPY_DRIVE0=disk.img "$build/zedcopy" /w ONE TWO >/dev/null) || return 1
  printf 'kept' >"$folder/out/TWO"
  strace -f -qq -o "$folder/trace" -e trace=link,renameat2 \
    -e inject=link:error=EPERM -e inject=renameat2:error=EINVAL \
    "$build/zeddisk" get -C "$folder/out" "$folder/disk.img" >"$folder/out.txt" 2>"$folder/err.txt"
  local status=$?
  grep -q 'renameat2(.*EINVAL (Invalid argument) (INJECTED)' "$folder/trace" &&
    test "$status" -eq 1 &&
    test "$(cat "$folder/err.txt")" = "zeddisk: $folder/out/TWO: exists (--force overwrites it)" &&
    cmp -s "$folder/ONE" "$folder/out/ONE" && test "$(cat "$folder/out/TWO")" = kept &&
    test "$(ls -A "$folder/out" | tr '\n' ' ')" = "ONE TWO "
}
if command -v strace >/dev/null; then
  check "zeddisk get places files where there are no hard links" no_links
else
  echo "skipped: zeddisk get without hard links (strace is not installed)"
fi

# A file system that gives no lock (tests/suites/systems/no_locks.c, put
# before the C library): the disk is write-protected, with a note, and
# zeddisk convert replaces no image it could not lock.
no_locks() {
  local folder=$scratch/no-locks
  mkdir -p "$folder"
  cc -shared -fPIC -o "$folder/no_locks.so" "$source_dir/tests/suites/systems/no_locks.c" -ldl ||
    return 1
  (cd "$folder" && ZEDCOPY_DRIVE0=disk.img "$build/zedcopy" /f >/dev/null && printf 'hi' >HI &&
    cp disk.img before.img && "$build/zeddisk" convert disk.img out.dsk) || return 1
  cp "$folder/out.dsk" "$folder/out-before.dsk"
  (cd "$folder" && ZEDCOPY_DRIVE0=disk.img LD_PRELOAD=./no_locks.so "$build/zedcopy" /w HI \
    >out.txt 2>err.txt
    LD_PRELOAD=./no_locks.so "$build/zeddisk" convert --force disk.img out.dsk 2>convert.txt)
  test "$(cat "$folder/out.txt")" = "Disk is write protected!" &&
    test "$(cat "$folder/err.txt")" = "zedcopy: drive 0 is disk.img: the file system gives no lock on it, so another program could write it at the same time: write-protected" &&
    cmp -s "$folder/disk.img" "$folder/before.img" &&
    test "$(cat "$folder/convert.txt")" = "zeddisk: out.dsk: the file system gives no lock on it: not replaced" &&
    cmp -s "$folder/out.dsk" "$folder/out-before.dsk"
}
if command -v cc >/dev/null; then
  check "a file system without locks gives a write-protected disk" no_locks
else
  echo "skipped: a file system without locks (no C compiler)"
fi

outputs=(sam.img sam.dsk sam.sad sam.mgt.gz sam.dsk.gz sam.sad.gz back/HELLO back/NOISE back/README)

cmake --build "$build" --target zedcopy zeddisk >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "FAILED: building $build"; exit 1; }
steps "$scratch/native" "$build" env >"$scratch/native.out" 2>"$scratch/native.err"
check "the demo's steps run on the native build" test $? -eq 0

for target in s390x:s390x:qemu-s390x i686:i386:qemu-i386; do
  IFS=: read -r arch debian qemu <<<"$target"
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\))$/\1/p' "$source_dir/cmake/linux-$arch.cmake")
  if ! command -v "$compiler" >/dev/null || ! command -v "$qemu" >/dev/null; then
    echo "skipped: $arch ($compiler or $qemu is not installed)"
    continue
  fi
  root=$parent/build-cross-root
  if ! "$source_dir/scripts/cross-zlib" "$debian" "$root" >"$scratch/zlib.log" 2>&1; then
    cat "$scratch/zlib.log"
    fail "$arch: zlib1g-dev:$debian for the cross build"
    continue
  fi
  dir=$parent/build-$arch
  triplet=$(dpkg-architecture -a "$debian" -q DEB_HOST_MULTIARCH)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$dir" -G Ninja -DZEDCOPY_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-$arch.cmake" \
      -DZEDCOPY_GTEST_SOURCE=/usr/src/googletest \
      -DZLIB_INCLUDE_DIR="$root/usr/include" \
      -DZLIB_LIBRARY="$root/usr/lib/$triplet/libz.a" >"$scratch/build.log" 2>&1
  fi
  if ! cmake --build "$dir" -j "$jobs" >>"$scratch/build.log" 2>&1; then
    tail -n 30 "$scratch/build.log"
    fail "$arch: the cross build builds"
    continue
  fi
  pass "$arch: the cross build builds"
  if ctest --test-dir "$dir" -j "$jobs" >"$scratch/ctest.log" 2>&1; then
    pass "$arch: $(grep -o '[0-9]*% tests passed.*' "$scratch/ctest.log" | head -n 1) under $qemu"
  else
    grep -E 'Failed|\*\*\*' "$scratch/ctest.log" | head -n 20
    fail "$arch: the unit and end-to-end tests under $qemu"
  fi
  steps "$scratch/$arch" "$dir" "$qemu" >"$scratch/$arch.out" 2>"$scratch/$arch.err"
  check "$arch: the demo's steps run to their end" test $? -eq 0
  if cmp -s "$scratch/native.out" "$scratch/$arch.out"; then
    pass "$arch: the same standard output byte for byte ($(wc -c <"$scratch/native.out") bytes)"
  else
    fail "$arch: the same standard output byte for byte"
    diff <(cat -v "$scratch/native.out") <(cat -v "$scratch/$arch.out") | head -n 20
  fi
  check "$arch: the same standard error" cmp -s "$scratch/native.err" "$scratch/$arch.err"
  for file in "${outputs[@]}"; do
    check "$arch: $file is the same byte for byte" \
      cmp -s "$scratch/native/$file" "$scratch/$arch/$file"
  done
done

# clang with LLVM's own C++ library (libc++), BUILD-FOLDER's sibling
# build-libcxx: it builds warning-free and its tests pass (googletest built
# from its source with the same library).
if command -v clang++ >/dev/null && ls -d /usr/lib/llvm-*/include/c++/v1 >/dev/null 2>&1; then
  dir=$parent/build-libcxx
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$dir" -G Ninja -DZEDCOPY_WERROR=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
      -DZEDCOPY_GTEST_SOURCE=/usr/src/googletest >"$scratch/libcxx.log" 2>&1
  fi
  if cmake --build "$dir" -j "$jobs" >>"$scratch/libcxx.log" 2>&1; then
    pass "clang with libc++: builds with warnings as errors"
    if ctest --test-dir "$dir" -j "$jobs" >"$scratch/ctest.log" 2>&1; then
      pass "clang with libc++: $(grep -o '[0-9]*% tests passed.*' "$scratch/ctest.log" | head -n 1)"
    else
      grep -E 'Failed|\*\*\*' "$scratch/ctest.log" | head -n 20
      fail "clang with libc++: the tests pass"
    fi
  else
    grep -E 'error|FAILED' "$scratch/libcxx.log" | head -n 20
    fail "clang with libc++: builds with warnings as errors"
  fi
else
  echo "skipped: clang with libc++ (clang or libc++-dev is not installed)"
fi

echo "systems suite took $((SECONDS - started)) s"
finish systems
