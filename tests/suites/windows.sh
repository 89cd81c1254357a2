#!/usr/bin/env bash
# The Windows programs under wine, against the Linux build: the demo's steps
# give the same standard output and the same images byte for byte, two runs
# started at once on one image each keep their file, and the zip package
# holds the programs, the README and the manual pages. The cross build is
# BUILD-FOLDER's sibling build-windows (tests/run-all builds it and runs its
# unit tests under wine); it is built here when missing.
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

# The zip package.
out=$scratch/zip
if (cd "$windows" && cpack -G ZIP --config CPackConfig.cmake -B "$out" >"$scratch/cpack.log" 2>&1); then
  pass "cpack -G ZIP builds the package"
else
  cat "$scratch/cpack.log"
  fail "cpack -G ZIP builds the package"
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$windows/CPackConfig.cmake")
zip=$out/zedcopy-$version-windows-x86_64.zip
expected=$(for program in "${programs[@]}"; do
  echo "$program.exe"
  [ -f "$source_dir/man/$program.1" ] && echo "$program.txt"
done
echo README.md)
listed=$(python3 -c 'import sys, zipfile
for name in zipfile.ZipFile(sys.argv[1]).namelist(): print(name.split("/", 1)[1])' "$zip" 2>/dev/null)
if [ "$(LC_ALL=C sort <<<"$expected")" == "$(LC_ALL=C sort <<<"$listed")" ]; then
  pass "the zip lists $(echo $listed)"
else
  fail "the zip lists exactly: $(echo $expected); it lists: $(echo $listed)"
fi
python3 - "$zip" "$source_dir/README.md" <<'PY' && pass "the zip's README is README.md and its pages are plain text" || fail "the zip's README is README.md and its pages are plain text"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
files = {name.split("/", 1)[1]: z.read(name) for name in z.namelist()}
assert files["README.md"] == open(sys.argv[2], "rb").read()
for name, data in files.items():
    if name.endswith(".txt"):
        assert b"\x1b" not in data and b"\b" not in data, name
        assert data.startswith(name[:-4].upper().encode() + b"(1)"), name
PY

echo "windows suite took $((SECONDS - started)) s"
finish windows
