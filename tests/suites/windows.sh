#!/usr/bin/env bash
# The Windows programs under wine, against the Linux build: the demo's steps,
# then the disk converted into every container (.gz too), give the same
# standard output and the same files byte for byte, two runs started at
# once on one image each keep their file, names Windows would swallow are
# neither lost nor merged, paths past MAX_PATH work, the programs import
# only Windows's own DLLs, and the zip package, named for its architecture,
# holds the programs, the README and the manual pages. The cross build is
# BUILD-FOLDER's sibling build-windows (tests/run-all builds it and runs its
# unit tests under wine); it is built here when missing. Where the i686
# compiler is installed, build-windows-i686 is built too, and its programs'
# imports and zip are checked (Debian's wine64 runs no 32-bit program).
#
#   tests/suites/windows.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: windows.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
windows=$(dirname "$build")/build-windows
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS
source "$source_dir/tests/suites/lib.sh"

cmake --build "$build" --target zedcopy >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "FAILED: building $build"; exit 1; }
if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$windows" -G Ninja -DZEDCOPY_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DZEDCOPY_GTEST_SOURCE=/usr/src/googletest >"$scratch/build.log" 2>&1
fi
cmake --build "$windows" >>"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "FAILED: building $windows"; exit 1; }
wine_run=$source_dir/scripts/wine-run

# The first program under wine makes the wine prefix, saying so on
# standard error.
"$wine_run" "$windows/zedcopy.exe" >/dev/null 2>&1

programs=(zedcopy)
[ -f "$windows/zeddisk.exe" ] && programs+=(zeddisk)
echo "programs: ${programs[*]}"

# The demo's steps on each build, zeddisk's too where it is built.
linux_zeddisk=()
windows_zeddisk=()
images=(sam.img)
if [ -f "$windows/zeddisk.exe" ]; then
  cmake --build "$build" --target zeddisk >>"$scratch/build.log" 2>&1
  linux_zeddisk=(--zeddisk "$build/zeddisk")
  windows_zeddisk=(--zeddisk "$wine_run" "$windows/zeddisk.exe")
  images+=(sam.dsk)
fi
"$source_dir/scripts/demo-steps" "$scratch/linux" "$build/zedcopy" "${linux_zeddisk[@]}" \
  >"$scratch/linux.out" 2>"$scratch/linux.err"
linux_status=$?
"$source_dir/scripts/demo-steps" "$scratch/windows" "$wine_run" "$windows/zedcopy.exe" \
  "${windows_zeddisk[@]}" >"$scratch/windows.out" 2>"$scratch/windows.err"
windows_status=$?
check "the demo's steps run to their end on both builds (exit $linux_status, $windows_status)" \
  test "$linux_status$windows_status" = 00
if cmp -s "$scratch/linux.out" "$scratch/windows.out"; then
  pass "the demo's standard output is the same byte for byte ($(wc -c <"$scratch/linux.out") bytes)"
else
  fail "the demo's standard output is the same byte for byte"
  cmp "$scratch/linux.out" "$scratch/windows.out" | head -n 3
  diff <(cat -v "$scratch/linux.out") <(cat -v "$scratch/windows.out") | head -n 20
fi
check "nothing on standard error under wine" test ! -s "$scratch/windows.err"
if [ -f "$windows/zeddisk.exe" ]; then
  for container in sam.sad sam.mgt.gz sam.dsk.gz sam.sad.gz; do
    (cd "$scratch/linux" && "$build/zeddisk" convert sam.dsk "$container")
    (cd "$scratch/windows" && "$wine_run" "$windows/zeddisk.exe" convert sam.dsk "$container")
    images+=("$container")
  done
fi
for file in "${images[@]}" back/HELLO back/NOISE back/README; do
  check "$file is the same byte for byte" cmp -s "$scratch/linux/$file" "$scratch/windows/$file"
done

# Two runs started at once on one image: one waits for the other, and both
# files are on the disk afterwards.
two=$scratch/two
mkdir -p "$two"
(cd "$two" && ZEDCOPY_DRIVE0=disk.img "$build/zedcopy" /f >/dev/null)
head -c 30000 /dev/urandom >"$two/FIRST"
head -c 40000 /dev/urandom >"$two/SECOND"
(cd "$two" && ZEDCOPY_DRIVE0=disk.img "$wine_run" "$windows/zedcopy.exe" /w FIRST \
  >"$scratch/first.out" 2>&1) &
(cd "$two" && ZEDCOPY_DRIVE0=disk.img "$wine_run" "$windows/zedcopy.exe" /w SECOND \
  >"$scratch/second.out" 2>&1) &
wait
mkdir -p "$two/back"
(cd "$two/back" && ZEDCOPY_DRIVE0=../disk.img "$build/zedcopy" FIRST SECOND >"$scratch/back.out")
check "two runs at once on one image: both files are on the disk, byte for byte" \
  cmp -s "$two/FIRST" "$two/back/FIRST"
check "  (the second)" cmp -s "$two/SECOND" "$two/back/SECOND"
grep -h 'waiting for drive 0' "$scratch/first.out" "$scratch/second.out" | sed 's/^/  note: /'

# A host name in another language, written by the Windows build and read
# back by it, is the same name.
names=$scratch/names
mkdir -p "$names/back"
printf 'Umlaut' >"$names/Grüße"
(cd "$names" && ZEDCOPY_DRIVE0=disk.img "$wine_run" "$windows/zedcopy.exe" /f >/dev/null &&
  ZEDCOPY_DRIVE0=disk.img "$wine_run" "$windows/zedcopy.exe" /w Grüße >/dev/null &&
  cd back && ZEDCOPY_DRIVE0=../disk.img "$wine_run" "$windows/zedcopy.exe" Grüße >"$scratch/names.out")
check "a non-ASCII host name goes onto the disk and back under its own name" \
  cmp -s "$names/Grüße" "$names/back/Grüße"
check "  and the disk holds its UTF-8 bytes" \
  test "$(head -c 11 "$names/disk.img" | tail -c 10)" = "Grüße   "

# The two ways a commit goes on Windows: the rename over the open image
# (Windows 10 with POSIX semantics; under wine always refused, so a rename
# step of the test's own stands in), and the refused rename, after which the
# old image is moved aside and the new one in, never written in place.
if [ -f "$windows/tests/zedcopy_test.exe" ]; then
  "$wine_run" "$windows/tests/zedcopy_test.exe" --gtest_filter='CommitRename.*' \
    >"$scratch/commit.out" 2>&1
  check "a commit's rename over the open image, a refused one, and none over a file made meanwhile, under wine" \
    grep -q '^\[  PASSED  \] 3 tests' "$scratch/commit.out"
fi

# What a run killed at each step of a commit leaves, and the next run under
# wine: killed before its new file is whole, a temporary NAME.~zed.PID.N; killed
# between moving the old image aside and the new one in, the old image as
# NAME.~zed.PID.N.old and no NAME. The next run moves the old image back and
# removes the rest, and finds the disk whole; a commit under wine leaves
# nothing beside the image.
kills=$scratch/kills
mkdir -p "$kills"
printf 'data' >"$kills/F"
(cd "$kills" && ZEDCOPY_DRIVE0=disk.dsk "$wine_run" "$windows/zedcopy.exe" /f >/dev/null &&
  ZEDCOPY_DRIVE0=disk.dsk "$wine_run" "$windows/zedcopy.exe" /w F >/dev/null)
check "a commit under wine leaves nothing beside the image" \
  test "$(LC_ALL=C ls -A "$kills")" = "$(printf 'F\ndisk.dsk')"
cp "$kills/disk.dsk" "$kills/kept.dsk"
mkdir -p "$kills/back"
for step in temporary aside; do
  head -c 3000 /dev/urandom >"$kills/disk.dsk.~zed.99996.7"
  [ $step = aside ] && mv "$kills/disk.dsk" "$kills/disk.dsk.~zed.99996.7.old"
  rm -f "$kills/back/F"
  (cd "$kills/back" && ZEDCOPY_DRIVE0=../disk.dsk "$wine_run" "$windows/zedcopy.exe" F \
    >"$scratch/kill.out" 2>&1)
  check "a run killed at its commit's $step step: the next one reads the disk whole" \
    cmp -s "$kills/F" "$kills/back/F"
  check "  and leaves only the image, byte for byte the old one" \
    test "$(LC_ALL=C ls -A "$kills")" = "$(printf 'F\nback\ndisk.dsk\nkept.dsk')" -a \
    "$(cmp "$kills/kept.dsk" "$kills/disk.dsk" 2>&1)" = ""
done
rm -f "$kills/kept.dsk"

# Sam names that Windows takes for devices, or would change or merge: read
# mode refuses a device name as a file it cannot open and writes END. as
# END%2E, saying so on standard error; zeddisk get writes every one under
# its escaped name, each a file of its own.
hostile=$scratch/hostile
mkdir -p "$hostile/read" "$hostile/got"
printf 'data' >"$hostile/data"
(cd "$hostile" && ZEDCOPY_DRIVE0=disk.img "$build/zedcopy" /f >/dev/null &&
  for name in CON NUL AUX COM1 PRN.BAS con.txt END. $'A\x80' $'A\x81' A:B; do
    "$build/zeddisk" put --name "$name" disk.img data || exit 1
  done) >/dev/null
(cd "$hostile/read" && ZEDCOPY_DRIVE0=../disk.img "$wine_run" "$windows/zedcopy.exe" NUL END. \
  >"$scratch/hostile.out" 2>"$scratch/hostile.err")
check "read mode under wine refuses NUL and writes END. as END%2E" test \
  "$(cat "$scratch/hostile.out")" = $'File NUL length 4\nCouldn\'t open NUL for writing\nFile END. length 4'
check "  saying so on standard error" \
  test "$(cat "$scratch/hostile.err")" = "zedcopy: END. is written as END%2E"
check "  and nothing else is written" test "$(ls -A "$hostile/read")" = END%2E
if [ -f "$windows/zeddisk.exe" ]; then
  (cd "$hostile" && "$wine_run" "$windows/zeddisk.exe" get -C got disk.img >"$scratch/got.out" 2>&1)
  check "zeddisk get under wine writes every name, escaped where Windows would change it" test \
    "$(cd "$hostile/got" && ls -A | LC_ALL=C sort | tr '\n' ' ')" = \
    "%41UX %43OM1 %43ON %4EUL %50RN.BAS %63on.txt A%3AB A%80 A%81 END%2E "
  check "  each file whole" test "$(cat "$hostile/got/"* | tr -d '\n')" = "$(printf 'data%.0s' {1..10})"
fi

# A path past MAX_PATH (260 characters): the image in a deep folder, given
# relative to the current one, and a host file written beside it.
long=$(printf 'folder-%03d/' {1..30})sam.img
mkdir -p "$scratch/long/$(dirname "$long")"
cp "$scratch/linux/sam.img" "$scratch/long/$long"
(cd "$scratch/long" && ZEDCOPY_DRIVE0=$long "$build/zedcopy" /d >"$scratch/long-linux.out")
(cd "$scratch/long" && ZEDCOPY_DRIVE0=$long "$wine_run" "$windows/zedcopy.exe" /d \
  >"$scratch/long-windows.out" 2>&1)
check "a ${#long}-character path to the image lists the disk as on Linux" \
  cmp -s "$scratch/long-linux.out" "$scratch/long-windows.out"
if [ -f "$windows/zeddisk.exe" ]; then
  (cd "$scratch/long" && "$wine_run" "$windows/zeddisk.exe" get -C "$(dirname "$long")" "$long" HELLO \
    >/dev/null 2>&1)
  check "  and zeddisk get writes a file beside it" \
    cmp -s "$scratch/linux/host/HELLO" "$scratch/long/$(dirname "$long")/HELLO"
fi

# Host paths as Windows users type them: either slash separates folders, a
# drive letter's full path works, an argument beginning with / is a path,
# not an option, and two disk names one folder cannot tell apart (game and
# GAME) get a clear answer, the first file kept.
if [ -f "$windows/zeddisk.exe" ]; then
  paths=$scratch/paths
  mkdir -p "$paths/sub"
  printf 'one' >"$paths/sub/ONE"
  printf 'two' >"$paths/sub/TWO"
  cp "$scratch/linux/sam.img" "$paths/disk.img"
  full="Z:$(tr / '\\' <<<"$paths")"
  (cd "$paths" && "$wine_run" "$windows/zeddisk.exe" put disk.img 'sub\ONE' &&
    "$wine_run" "$windows/zeddisk.exe" put "$full\\disk.img" "$full\\sub\\TWO" &&
    "$wine_run" "$windows/zeddisk.exe" ls "$paths/disk.img") >"$scratch/paths.out" 2>&1
  check "a backslash separates folders: sub\\ONE goes on as ONE" grep -qx ONE "$scratch/paths.out"
  check "  a drive letter's full path names the image and the file (TWO)" \
    grep -qx TWO "$scratch/paths.out"
  check "  an argument beginning with / is the image, not an option" \
    grep -qx HELLO "$scratch/paths.out"
  printf 'lower' >"$paths/lower"
  printf 'upper' >"$paths/upper"
  (cd "$paths" && "$build/zeddisk" put --name game disk.img lower &&
    "$build/zeddisk" put --name GAME disk.img upper) >/dev/null 2>&1
  mkdir -p "$paths/got"
  (cd "$paths" && "$wine_run" "$windows/zeddisk.exe" get -C got disk.img game GAME) \
    >"$scratch/twins.out" 2>&1
  twins_status=$?
  check "game and GAME into one folder: the second is refused, saying why (exit $twins_status)" \
    grep -q "GAME: this folder does not tell it from got.game, copied in this run" \
    "$scratch/twins.out"
  check "  and the first is kept" test "$(cat "$paths/got/"*)" = lower
fi

# The programs import only Windows's own DLLs: zlib and the C++ runtime are
# linked in.
system_dlls='^(kernel32|msvcrt|shell32|user32|advapi32|ws2_32|bcrypt|ntdll)\.dll$'
imports() {  # PROGRAM.exe
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}
check_imports() {  # BUILD-FOLDER
  local program dlls
  for program in "${programs[@]}"; do
    dlls=$(imports "$1/$program.exe" | tr '\n' ' ')
    if [ -n "$dlls" ] && ! imports "$1/$program.exe" | grep -viqE "$system_dlls"; then
      pass "$(basename "$1")/$program.exe imports only system DLLs: $dlls"
    else
      fail "$(basename "$1")/$program.exe imports only system DLLs (it imports: $dlls)"
    fi
  done
}

# The zip package, named for its architecture: the programs, README.md and
# the manual pages as plain text.
check_zip() {  # BUILD-FOLDER ARCHITECTURE
  local out=$scratch/zip-$2 version zip expected listed
  if (cd "$1" && cpack -G ZIP --config CPackConfig.cmake -B "$out" >"$scratch/cpack.log" 2>&1); then
    pass "cpack -G ZIP builds the $2 package"
  else
    cat "$scratch/cpack.log"
    fail "cpack -G ZIP builds the $2 package"
  fi
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake")
  zip=$out/zedcopy-$version-windows-$2.zip
  check "  it is named $(basename "$zip")" test -f "$zip"
  expected=$(for program in "${programs[@]}"; do
    echo "$program.exe"
    [ -f "$source_dir/man/$program.1" ] && echo "$program.txt"
  done
  echo README.md
  echo LICENSE)
  listed=$(python3 -c 'import sys, zipfile
for name in zipfile.ZipFile(sys.argv[1]).namelist(): print(name.split("/", 1)[1])' "$zip" 2>/dev/null)
  if [ "$(LC_ALL=C sort <<<"$expected")" == "$(LC_ALL=C sort <<<"$listed")" ]; then
    pass "  it lists $(echo $listed)"
  else
    fail "  it lists exactly: $(echo $expected); it lists: $(echo $listed)"
  fi
  python3 - "$zip" "$source_dir/README.md" <<'PY' && pass "  its README is README.md and its pages are plain text" || fail "  its README is README.md and its pages are plain text"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
files = {name.split("/", 1)[1]: z.read(name) for name in z.namelist()}
assert files["README.md"] == open(sys.argv[2], "rb").read()
for name, data in files.items():
    if name.endswith(".txt"):
        assert b"\x1b" not in data and b"\b" not in data, name
        assert data.startswith(name[:-4].upper().encode() + b"(1)"), name
PY
}

check_imports "$windows"
check_zip "$windows" x86_64

# The i686 programs: built, their imports and their zip checked.
i686=$(dirname "$build")/build-windows-i686
if command -v i686-w64-mingw32-g++-posix >/dev/null; then
  if [ ! -f "$i686/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$i686" -G Ninja -DZEDCOPY_WERROR=ON -DZEDCOPY_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-i686.cmake" >"$scratch/build.log" 2>&1
  fi
  if cmake --build "$i686" >>"$scratch/build.log" 2>&1; then
    pass "the i686 programs build"
    check_imports "$i686"
    check_zip "$i686" i686
  else
    tail -n 30 "$scratch/build.log"
    fail "the i686 programs build"
  fi
else
  echo "skipped: the i686 programs (g++-mingw-w64-i686-posix is not installed)"
fi

echo "windows suite took $((SECONDS - started)) s"
finish windows
