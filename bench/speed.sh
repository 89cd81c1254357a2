#!/usr/bin/env bash
# Where the user waits, side by side in one run: each row sets a zedcopy or
# zeddisk run (A) against the tool a user would otherwise reach for, or the
# physical limit (B), A B A B ..., and gives the ratio of the medians. Only
# the runs are timed: the copies of images they start from are made before
# the clock starts. Then the syncs a run makes, counted by strace; then
# bench/containers.sh's rows. A figure, never a test.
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
STARTS=${STARTS:-20}       # runs a start-up figure takes, one after another
IMAGES=${IMAGES:-500}      # images checked at once
MANY_ROUNDS=${MANY_ROUNDS:-3}
build=$(programs_folder "$@")
zedcopy=$build/zedcopy
zeddisk=$build/zeddisk
for tool in strace mcopy mformat mmd gzip; do
  command -v "$tool" >/dev/null || { echo "bench/speed.sh needs $tool (Debian's strace, mtools, gzip)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1
root=$PWD
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir many full out got ones images
for i in $(seq 1 80); do head -c 2048 /dev/urandom >"many/F$i"; done
for i in $(seq 1 778); do printf x >"ones/G$i"; done
head -c 795591 /dev/urandom >full/FULL
head -c 819200 /dev/zero >blank.img
mformat -C -i blank.fat -t 80 -h 2 -s 10 ::
cp blank.img full.img
(cd full && ZEDCOPY_DRIVE0=../full.img "$zedcopy" /w FULL >/dev/null)
cp blank.img eighty.img
(cd many && ZEDCOPY_DRIVE0=../eighty.img "$zedcopy" /w F* >/dev/null)
cp blank.fat eighty.fat
(cd many && mcopy -i ../eighty.fat F* ::)
# A MasterDOS disk whose directory has all 35 added tracks (778 entries).
"$zeddisk" format --label BIG masterdos.img >/dev/null
printf '\x23' | dd of=masterdos.img bs=1 seek=255 conv=notrunc status=none
for i in $(seq "$IMAGES"); do cp eighty.img "images/i$i.img"; done
sectors=$(((795591 + 9 + 509) / 510))

# Each run and its set-up, the set-up outside the timing.
new_raw() { cp blank.img disk.img; }
new_fat() { cp blank.fat disk.fat; }
full_raw() { cp eighty.img disk.img; }
full_fat() { cp eighty.fat disk.fat; }
new_masterdos() { cp masterdos.img disk.img; }
empty_out() { rm -rf out got && mkdir out got; }
write_many() { (cd many && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w F*); }
mcopy_many() { (cd many && mcopy -o -i ../disk.fat F* :: && sync -d ../disk.fat); }
get_many() { "$zeddisk" get -C got eighty.img; }
cp_many() { cp many/* got/; }
put_ones() { "$zeddisk" put disk.img ones/*; }
new_fat_folder() { cp blank.fat disk.fat && mmd -i disk.fat ::D; }
mcopy_ones() { mcopy -i disk.fat ones/* ::D && sync -d disk.fat; }
read_full() { (cd out && ZEDCOPY_DRIVE0=../full.img "$zedcopy" FULL); }
dd_read_full() { dd if=full.img of=out/FULL bs=512 count="$sectors" status=none; }
write_full() { (cd full && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w FULL); }
dd_write_full() { dd if=full/FULL of=disk.img bs=1M conv=notrunc,fdatasync status=none; }
to_gz() { "$zeddisk" convert eighty.img out/disk.img.gz; }
gzip_disk() { gzip -1 -c eighty.img >out/disk.img.gz; }
starts() {  # COMMAND...: STARTS runs one after another
  for _ in $(seq "$STARTS"); do "$@"; done
}

declare -A times
sample() {  # KEY SET-UP COMMAND...
  local key=$1 setup=$2
  shift 2
  "$setup"
  times[$key]+="$(time_us "$@") "
}
none() { :; }
for _ in $(seq "$ROUNDS"); do
  sample many new_raw write_many
  sample mcopy new_fat mcopy_many
  sample replace full_raw write_many
  sample mcopy_o full_fat mcopy_many
  sample get empty_out get_many
  sample cp empty_out cp_many
  sample put_ones new_masterdos put_ones
  sample mcopy_ones new_fat_folder mcopy_ones
  sample read empty_out read_full
  sample dd_read empty_out dd_read_full
  sample write new_raw write_full
  sample dd_write new_raw dd_write_full
  sample map none "$zeddisk" map eighty.img
  sample check none "$zeddisk" check eighty.img
  sample ls none ls -l many
  sample gz empty_out to_gz
  sample gzip empty_out gzip_disk
  sample start none starts "$zedcopy"
  sample dd_start none starts dd count=0 status=none
done
# A build that takes one image at a time checks them in a loop.
check_all() {
  if "$zeddisk" check eighty.img eighty.img >/dev/null 2>&1; then
    "$zeddisk" check images/*.img
  else
    for image in images/*.img; do "$zeddisk" check "$image"; done
  fi
}
for _ in $(seq "$MANY_ROUNDS"); do
  sample check_all none check_all
done
m() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
ms() { awk -v us="$1" -v n="${2:-1}" 'BEGIN { printf "%.2f", us / n / 1000 }'; }
times[check_each]=$(( $(m check) * IMAGES / cores ))

# syncs FUNCTION N: the syncs one run of the function makes (of any file).
syncs() {
  strace -f -c -o counts -e trace=fdatasync,fsync,syncfs,sync_file_range \
    bash -c "$1 $2" >/dev/null 2>&1 || true
  awk '$NF ~ /^(fdatasync|fsync|syncfs|sync_file_range)$/ { n += $4 } END { print n + 0 }' counts
}
write_first() {  # N: /w of F1..FN onto a blank image
  cp blank.img disk.img
  (cd many && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w $(seq -f 'F%g' 1 "$1"))
}
write_again() {  # N: the same over the files already there
  cp eighty.img disk.img
  (cd many && ZEDCOPY_DRIVE0=../disk.img "$zedcopy" /w $(seq -f 'F%g' 1 "$1"))
}
get_first() {  # N: zeddisk get of F1..FN
  rm -rf got && mkdir got
  "$zeddisk" get -C got eighty.img $(seq -f 'F%g' 1 "$1")
}

export zedcopy zeddisk
export -f write_first write_again get_first
row() {  # LABEL A-KEY B-KEY GOAL [RUNS-A-SAMPLE]
  printf '%-48s %8s %8s %7s  %s\n' "$1" "$(ms "$(m "$2")" "${5:-1}")" \
    "$(ms "$(m "$3")" "${5:-1}")" "$(ratio "$(m "$2")" "$(m "$3")")" "$4"
}
printf 'zedcopy: %s; medians of %d interleaved rounds (%d for %d images); %d cores\n\n' \
  "$zedcopy" "$ROUNDS" "$MANY_ROUNDS" "$IMAGES" "$cores"
printf '%-48s %8s %8s %7s  %s\n' "A vs B" "A ms" "B ms" "A/B" "goal"
row "/w 80 files of 2 KB vs mcopy + sync -d" many mcopy "at most 1.2x"
row "/w over the 80 files vs mcopy -o + sync -d" replace mcopy_o "at most 1.2x"
row "zeddisk get of 80 files vs cp" get cp "(one sync)"
row "put 778 files, 39-track dir vs mcopy + sync -d" put_ones mcopy_ones "(linear)"
row "zedcopy NAME, full disk vs dd bs=512" read dd_read "at most 1.3x"
row "/w full-disk file vs one write + fdatasync" write dd_write "at most 1.3x"
row "zeddisk map, 80 files vs ls -l of 80 files" map ls "at most 1.3x"
row "zeddisk check, 80 files vs ls -l of 80 files" check ls "at most 1.3x"
row "convert to .gz vs gzip -1 of the disk" gz gzip "at most 1.2x"
row "check $IMAGES images vs check one x $IMAGES / $cores" check_all check_each "at most 1.3x"
row "start-up (usage) vs dd count=0" start dd_start "at most 1.1x" "$STARTS"
printf '\nsyncs in a run with N files:\n'
for what in write_first write_again get_first; do
  printf '  %-12s' "$what"
  for n in 1 10 80; do printf 'N=%d: %d  ' "$n" "$(syncs "$what" "$n")"; done
  printf '\n'
done
printf '(goals: 2, 2, 2)\n\n'

"$root/bench/containers.sh" "$build"
