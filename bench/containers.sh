#!/usr/bin/env bash
# Side by side, in one run: write mode of 40 small files onto each container
# against a raw image, a full-disk file of random bytes into a gzip'd image
# against a raw one, and zeddisk check at 80 files against ls -l of a
# folder. Ratios of medians over interleaved rounds, and the commits, syncs
# and bytes written of one traced run. A figure, never a test.
#
#   bench/containers.sh [BUILD-FOLDER]
#
# Without an argument the programs are built in build-bench/ (release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
ROUNDS=${ROUNDS:-9}
build=$(programs_folder "$@")
zedcopy=$build/zedcopy
zeddisk=$build/zeddisk
command -v strace >/dev/null || { echo "bench/containers.sh needs strace" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir small listing
for i in $(seq 1 40); do head -c 1500 /dev/urandom >"small/S$i"; done
head -c 795591 /dev/urandom >random.bin
for kind in img dsk sad img.gz; do "$zeddisk" format "blank.$kind" >/dev/null; done
"$zeddisk" format eighty.img >/dev/null
for i in $(seq 1 80); do head -c 2000 /dev/urandom >"listing/F$i"; done
(cd listing && "$zeddisk" put ../eighty.img F* >/dev/null)

# The image each run starts from is copied before the clock starts.
write_small() {  # KIND
  (cd small && ZEDCOPY_DRIVE0=../disk.$1 "$zedcopy" /w S*)
}
write_random() {  # KIND
  ZEDCOPY_DRIVE0=disk.$1 "$zedcopy" /w random.bin
}

declare -A times
for _ in $(seq "$ROUNDS"); do
  for kind in img dsk sad img.gz; do
    cp "blank.$kind" "disk.$kind"
    times[small_$kind]+="$(time_us write_small "$kind") "
  done
  for kind in img img.gz; do
    cp "blank.$kind" "disk.$kind"
    times[random_$kind]+="$(time_us write_random "$kind") "
  done
  times[check]+="$(time_us "$zeddisk" check eighty.img) "
  times[ls]+="$(time_us ls -l listing) "
done
m() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }

traced() {  # KIND: commits, syncs and bytes written by one /w of the 40 files
  cp "blank.$1" "disk.$1"
  (cd small && ZEDCOPY_DRIVE0=../disk.$1 strace -f -qq -o ../trace \
    -e trace=rename,fdatasync,pwrite64,write "$zedcopy" /w S* >/dev/null)
  awk '/rename\(/ { r++ } /fdatasync\(/ { s++ }
       /pwrite64\(|^[0-9]+ +write\(/ { n = $NF; if (n + 0 > 0) b += n }
       END { printf "%d commits, %d syncs, %d bytes written", r, s, b }' trace
}

printf 'zedcopy: %s; medians of %d interleaved rounds\n\n' "$zedcopy" "$ROUNDS"
for kind in dsk sad img.gz; do
  printf '/w 40 small files, %-6s vs raw: %s   (%s)\n' "$kind" \
    "$(ratio "$(m "small_$kind")" "$(m small_img)")" "$(traced "$kind")"
done
printf '/w 40 small files, raw:              %s\n' "$(traced img)"
printf '/w full-disk random file, .gz vs raw: %s\n' \
  "$(ratio "$(m random_img.gz)" "$(m random_img)")"
printf 'zeddisk check at 80 files vs ls -l:  %s\n' "$(ratio "$(m check)" "$(m ls)")"
