#!/usr/bin/env bash
# Measures zeddisk list on a 40 KB BASIC program and zeddisk show on a MODE 4
# SCREEN$, against zeddisk ls on the same image (the cost of starting the
# program, opening the image and reading its directory): the wall time of
# each (median of RUNS runs), the difference, and the peak resident memory.
#
#   bench/content.sh [path/to/zeddisk]
#
# Without an argument zeddisk is built in build-bench/ (release, no tests).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-21}

[ -x /usr/bin/time ] || { echo "bench/content.sh needs the Debian package time" >&2; exit 1; }
if [ $# -ge 1 ]; then
  zeddisk=$(realpath "$1")
else
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEDCOPY_TESTS=OFF >/dev/null
  cmake --build build-bench --target zeddisk >/dev/null
  zeddisk=$PWD/build-bench/zeddisk
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$zeddisk" format disk.img >/dev/null

# A program of every kind of line, repeated to 40 KB and more.
python3 - <<'PY'
lines = [
    'FOR n=1 TO 10: PRINT n;" ";n*1.5: NEXT n',
    'IF n>5 THEN PRINT "big": ELSE PRINT "small"',
    'LET a$=CHR$ 65+STR$ PI+INKEY$: DATA 1e10,0.001,65535,3.14159',
    'DEF PROC x: PRINT SIN 1,x MOD 3: END PROC',
    'REM \\x10\\x03 a remark with a colour code',
]
with open("prog.txt", "w") as text:
    for number in range(1, 1000):
        text.write("%d %s\n" % (number * 10, lines[number % len(lines)]))
# MODE 4: 24576 bytes of pixels, the two CLUTs, no line interrupts.
import random
random.seed(4)
pixels = bytes(random.randrange(256) for _ in range(24576))
clut = bytes(range(0, 128, 8))
with open("pic.scr", "wb") as screen:
    screen.write(pixels + clut + bytes(4) + clut + bytes(4) + b"\xff")
PY
"$zeddisk" put --basic --name prog disk.img prog.txt
"$zeddisk" put --screen 4 --name pic disk.img pic.scr
program_bytes=$("$zeddisk" cat disk.img prog | wc -c)

now_ns() { date +%s%N; }
median_us() {  # COMMAND...: the median wall time in microseconds
  local times=() start end
  for _ in $(seq "$RUNS"); do
    start=$(now_ns)
    "$@" >/dev/null
    end=$(now_ns)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$RUNS" 'NR == int((n + 1) / 2)'
}
peak_kb() {
  /usr/bin/time -f '%M' -o rss "$@" >/dev/null
  cat rss
}

start_us=$(median_us "$zeddisk" ls disk.img)
list_us=$(median_us "$zeddisk" list disk.img prog)
show_us=$(median_us "$zeddisk" show -o pic.png --force disk.img pic)
printf 'zeddisk: %s; median of %d runs\n\n' "$zeddisk" "$RUNS"
printf '%-36s %9s %14s %9s\n' command "wall ms" "over ls, ms" "peak KB"
row() {
  printf '%-36s %9.2f %14.2f %9s\n' "$1" "$(awk -v t="$2" 'BEGIN { print t / 1000 }')" \
    "$(awk -v t="$2" -v s="$start_us" 'BEGIN { print (t - s) / 1000 }')" "$3"
}
row "ls (start, open, directory)" "$start_us" "$(peak_kb "$zeddisk" ls disk.img)"
row "list: $program_bytes-byte program" "$list_us" "$(peak_kb "$zeddisk" list disk.img prog)"
row "show: MODE 4 SCREEN\$ as PNG" "$show_us" \
  "$(peak_kb "$zeddisk" show -o pic.png --force disk.img pic)"
