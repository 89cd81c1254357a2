#!/usr/bin/env bash
# Where the user waits, side by side in one run: each row sets zedcopy (A)
# against the tool a user would otherwise reach for (B), A B A B ..., and
# gives the ratio of the medians; then the syncs a run of /w makes, counted
# by strace; then bench/containers.sh's rows. A figure, never a test.
#
#   bench/speed.sh [BUILD-FOLDER]
#
# Without an argument the programs are built in build-bench/ (release).
# mtools (Debian's mtools) is the yardstick for many small files: mcopy of
# the same files onto a FAT image of the same size, followed by an
# fdatasync of that image (`sync -d`, not a sync of every file system).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
ROUNDS=${ROUNDS:-15}
STARTS=${STARTS:-20}  # runs a start-up figure takes, one after another
build=$(programs_folder "$@")
zedcopy=$build/zedcopy
zeddisk=$build/zeddisk
for tool in strace mcopy mformat; do
  command -v "$tool" >/dev/null || { echo "bench/speed.sh needs $tool (Debian's strace, mtools)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1
root=$PWD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir many full out
for i in $(seq 1 80); do head -c 2048 /dev/urandom >"many/F$i"; done
head -c 795591 /dev/urandom >full/FULL
head -c 819200 /dev/zero >blank.img
mformat -C -i blank.fat -t 80 -h 2 -s 10 ::
cp blank.img full.img
(cd full && ZEDCOPY_DRIVE0=../full.img "$zedcopy" /w FULL >/dev/null)
sectors=$(((795591 + 9 + 509) / 510))

write_many() {
  cp blank.img disk.img
  (cd many && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w F*)
}
mcopy_many() {
  cp blank.fat disk.fat
  (cd many && mcopy -i ../disk.fat F* :: && sync -d ../disk.fat)
}
read_full() {
  rm -f out/FULL
  (cd out && ZEDCOPY_DRIVE0=../full.img "$zedcopy" FULL)
}
dd_read_full() {
  rm -f out/FULL
  dd if=full.img of=out/FULL bs=512 count="$sectors" status=none
}
write_full() {
  cp blank.img disk.img
  (cd full && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w FULL)
}
dd_write_full() {
  cp blank.img disk.img
  dd if=full/FULL of=disk.img bs=512 conv=notrunc,fdatasync status=none
}
starts() {  # COMMAND...: STARTS runs one after another
  for _ in $(seq "$STARTS"); do "$@"; done
}

declare -A times
for _ in $(seq "$ROUNDS"); do
  times[many]+="$(time_us write_many) "
  times[mcopy]+="$(time_us mcopy_many) "
  times[read]+="$(time_us read_full) "
  times[dd_read]+="$(time_us dd_read_full) "
  times[write]+="$(time_us write_full) "
  times[dd_write]+="$(time_us dd_write_full) "
  times[start]+="$(time_us starts "$zedcopy") "
  times[dd_start]+="$(time_us starts dd --version) "
done
m() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
ms() { awk -v us="$1" -v n="${2:-1}" 'BEGIN { printf "%.2f", us / n / 1000 }'; }

# syncs N: the syncs of one /w of N files of 2 KB onto a raw image.
syncs() {
  cp blank.img disk.img
  (cd many && ZEDCOPY_DRIVE0=../disk.img strace -f -c -o ../counts \
    -e trace=fdatasync,fsync,sync_file_range "$zedcopy" /w $(seq -f 'F%g' 1 "$1") >/dev/null)
  awk '$NF ~ /^(fdatasync|fsync|sync_file_range)$/ { n += $4 } END { print n + 0 }' counts
}

row() {  # LABEL A-KEY B-KEY GOAL [RUNS-A-SAMPLE]
  printf '%-44s %8s %8s %7s  %s\n' "$1" "$(ms "$(m "$2")" "${5:-1}")" \
    "$(ms "$(m "$3")" "${5:-1}")" "$(ratio "$(m "$2")" "$(m "$3")")" "$4"
}
printf 'zedcopy: %s; medians of %d interleaved rounds\n\n' "$zedcopy" "$ROUNDS"
printf '%-44s %8s %8s %7s  %s\n' "A vs B" "A ms" "B ms" "A/B" "goal"
row "/w 80 files of 2 KB vs mcopy + sync -d" many mcopy "at most 1.2x"
row "zedcopy NAME, full disk vs dd bs=512" read dd_read "at most 1.1x"
row "/w full-disk file vs dd conv=fdatasync" write dd_write "at most 1.1x"
row "start-up (usage) vs dd --version" start dd_start "at most 1.1x" "$STARTS"
printf '\nsyncs in a run of /w with N files: '
for n in 1 10 80; do printf 'N=%d: %d  ' "$n" "$(syncs "$n")"; done
printf '(goal 2)\n\n'

"$root/bench/containers.sh" "$build"
