#!/usr/bin/env bash
# Measures write mode (/w) and read mode (/r) on a disk image for host files
# of 1 KB, 100 KB and 795591 bytes (the whole disk): the wall time of each
# run, its peak resident memory, and the system calls it makes.
#
#   bench/run.sh [path/to/zedcopy]
#
# Without an argument zedcopy is built in build-bench/ (release, no tests).
# The image is reached with pread64/pwrite64: 5120 bytes for a directory
# track, 512 for a data sector, so the counts show the disk requests one
# copy makes. read/write are the host file and standard output (read also
# counts the dynamic loader's reads of the shared libraries; the host file's
# own reads are shown apart). Wall time is the median of RUNS runs without
# tracing; everything else comes from one run under strace.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-7}
PAIRS=${PAIRS:-11}

need_tools() {
  local missing=()
  command -v strace >/dev/null || missing+=(strace)
  [ -x /usr/bin/time ] || missing+=(time)
  [ ${#missing[@]} -eq 0 ] && return
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/run.sh needs the Debian packages: ${missing[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

need_tools
if [ $# -ge 1 ]; then
  zedcopy=$(realpath "$1")
else
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEDCOPY_TESTS=OFF >/dev/null
  cmake --build build-bench --target zedcopy >/dev/null
  zedcopy=$PWD/build-bench/zedcopy
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/back"
head -c 819200 /dev/zero >"$work/empty.img"

now_ns() { date +%s%N; }

# median_ms DIR IMAGE_SETUP ARGS...: median wall time in milliseconds.
median_ms() {
  local dir=$1 setup=$2
  shift 2
  local times=() start end
  for _ in $(seq "$RUNS"); do
    eval "$setup"
    start=$(now_ns)
    (cd "$dir" && "$zedcopy" "$@" >/dev/null)
    end=$(now_ns)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$RUNS" \
    'NR == int((n + 1) / 2) { printf "%.2f", $1 / 1000 }'
}

peak_kb() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f '%M' -o "$work/rss" "$zedcopy" "$@" >/dev/null)
  cat "$work/rss"
}

# Counts of the traced calls of one run, as "name=count" words.
syscall_counts() {
  local dir=$1 host=$2
  shift 2
  (cd "$dir" && strace -f -qq -o "$work/trace" \
    -e trace=openat,close,read,write,pread64,pwrite64,fdatasync "$zedcopy" "$@" >/dev/null)
  awk -v host="\"$host\"" '
    # pid name(args...) = result
    { sub(/^[0-9]+ +/, "") }
    /^openat\(/ && index($0, host) { split($0, r, "= "); host_fd = r[2] + 0 }
    /^close\(/ { fd = $0; sub(/^close\(/, "", fd); if (fd + 0 == host_fd) host_fd = -1 }
    /^read\(/ {
      reads++
      fd = $0; sub(/^read\(/, "", fd); if (host_fd >= 0 && fd + 0 == host_fd) host_reads++
    }
    /^write\(/ { writes++ }
    /^fdatasync\(/ { syncs++ }
    /^pread64\(|^pwrite64\(/ {
      name = substr($0, 1, index($0, "(") - 1)
      n = $0; sub(/, [0-9]+\) += .*$/, "", n); sub(/.*, /, "", n)
      if (n == 5120) count[name "_track"]++; else if (n == 512) count[name "_sector"]++
      else count[name "_other"]++
    }
    END {
      printf "read=%d host_read=%d write=%d fdatasync=%d", reads, host_reads, writes, syncs
      printf " track_reads=%d sector_reads=%d", count["pread64_track"], count["pread64_sector"]
      printf " track_writes=%d sector_writes=%d", count["pwrite64_track"], count["pwrite64_sector"]
      printf " other=%d\n", count["pread64_other"] + count["pwrite64_other"]
    }' "$work/trace"
}

field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

printf 'zedcopy: %s\nwall time: median of %d runs; other figures from one traced run\n\n' \
  "$zedcopy" "$RUNS"
header='%-5s %8s %8s %9s %8s | %6s %6s %6s %6s | %5s %5s %5s %5s\n'
printf "$header" mode bytes sectors "wall ms" "peak KB" "dir rd" "sec rd" "dir wr" "sec wr" \
  read "(host)" write fsync
status=0
for size in 1024 102400 795591; do
  head -c "$size" /dev/urandom >"$work/host.bin"
  sectors=$(((size + 9 + 509) / 510))
  fresh="cp '$work/empty.img' '$work/disk.img'"
  export ZEDCOPY_DRIVE0=$work/disk.img

  wall=$(median_ms "$work" "$fresh" /w host.bin)
  eval "$fresh"
  peak=$(peak_kb "$work" /w host.bin)
  eval "$fresh"
  counts=$(syscall_counts "$work" host.bin /w host.bin)
  printf "$header" /w "$size" "$sectors" "$wall" "$peak" \
    "$(field track_reads "$counts")" "$(field sector_reads "$counts")" \
    "$(field track_writes "$counts")" "$(field sector_writes "$counts")" \
    "$(field read "$counts")" "$(field host_read "$counts")" \
    "$(field write "$counts")" "$(field fdatasync "$counts")"

  wall=$(median_ms "$work/back" ":" host.bin)
  peak=$(peak_kb "$work/back" host.bin)
  counts=$(syscall_counts "$work/back" host.bin host.bin)
  printf "$header" /r "$size" "$sectors" "$wall" "$peak" \
    "$(field track_reads "$counts")" "$(field sector_reads "$counts")" \
    "$(field track_writes "$counts")" "$(field sector_writes "$counts")" \
    "$(field read "$counts")" "$(field host_read "$counts")" \
    "$(field write "$counts")" "$(field fdatasync "$counts")"
  if ! cmp -s "$work/host.bin" "$work/back/host.bin"; then
    echo "host.bin of $size bytes did not come back byte for byte" >&2
    status=1
  fi
done
cat <<'EOF'

dir rd/wr: directory-track transfers (10 sectors, 5120 bytes, one request
each); sec rd/wr: single-sector transfers (512 bytes). read counts the
dynamic loader's reads too; (host) is the reads of the host file alone.
EOF

# Side by side: A and B run in turn (A B A B ...), each after its own
# set-up, which is not timed; the ratio is taken pair by pair, so that a
# machine whose speed drifts moves both alike.
#   side_by_side LABEL TARGET SETUP_A COMMAND_A SETUP_B COMMAND_B
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
side_by_side() {
  local label=$1 target=$2 setup_a=$3 a=$4 setup_b=$5 b=$6
  local ta=() tb=() ratios=() start end
  for _ in $(seq "$PAIRS"); do
    eval "$setup_a"
    start=$(now_ns)
    (cd "$work" && eval "$a") >/dev/null
    end=$(now_ns)
    ta+=($((end - start)))
    eval "$setup_b"
    start=$(now_ns)
    (cd "$work" && eval "$b") >/dev/null
    end=$(now_ns)
    tb+=($((end - start)))
    ratios+=("$(awk -v a="${ta[-1]}" -v b="${tb[-1]}" 'BEGIN { printf "%.4f", a / b }')")
  done
  printf '%-40s %8.2f %8.2f %6.2f  %s\n' "$label" \
    "$(awk -v v="$(median "${ta[@]}")" 'BEGIN { print v / 1e6 }')" \
    "$(awk -v v="$(median "${tb[@]}")" 'BEGIN { print v / 1e6 }')" \
    "$(median "${ratios[@]}")" "$target"
}

# Blank containers made by the program's own format, which picks the
# container by the name; then each holding the whole disk's file.
head -c 795591 /dev/urandom >"$work/full.bin"
head -c 1024 /dev/urandom >"$work/small.bin"
mkdir -p "$work/out"
kinds=(.img .sad .dsk .img.gz)
for ext in "${kinds[@]}"; do
  [ "$ext" = .img ] || (cd "$work" && ZEDCOPY_DRIVE0=empty$ext "$zedcopy" /f >/dev/null)
  cp "$work/empty$ext" "$work/full$ext"
  (cd "$work" && ZEDCOPY_DRIVE0=full$ext "$zedcopy" /w full.bin >/dev/null)
done
kind_name() {
  case $1 in .img) echo raw ;; .sad) echo SAD ;; .dsk) echo "Extended DSK" ;; *) echo "gzip'd raw" ;; esac
}
sectors=$(((795591 + 9 + 509) / 510))
fresh=("cp '$work/empty.img' '$work/disk.img'" "rm -f '$work/out/full.bin'")
write_to() { echo "ZEDCOPY_DRIVE0=disk$1 '$zedcopy' /w full.bin"; }
read_from() { echo "cd out && ZEDCOPY_DRIVE0=../full$1 '$zedcopy' full.bin"; }

printf '\nside by side, median of %d pairs         A ms     B ms    A/B  target\n' "$PAIRS"
side_by_side "/w 795591 B  vs  dd bs=512 fdatasync" "A/B <= 1.3" \
  "${fresh[0]}" "$(write_to .img)" \
  "${fresh[0]}" "dd if=full.bin of=disk.img bs=512 conv=notrunc,fdatasync status=none"
side_by_side "/r 795591 B  vs  dd bs=512 reads" "A/B <= 1.3" \
  "${fresh[1]}" "$(read_from .img)" \
  "${fresh[1]}" "dd if=full.img of=out/full.bin bs=512 count=$sectors status=none"
for ext in "${kinds[@]:1}"; do
  side_by_side "/w 795591 B  $(kind_name "$ext")  vs  raw" "A/B <= 2" \
    "cp '$work/empty$ext' '$work/disk$ext'" "$(write_to "$ext")" \
    "${fresh[0]}" "$(write_to .img)"
  side_by_side "/r 795591 B  $(kind_name "$ext")  vs  raw" "A/B <= 2" \
    "${fresh[1]}" "$(read_from "$ext")" "${fresh[1]}" "$(read_from .img)"
done

# Host calls per sector request: every call made on the image (strace -P)
# by a run with the whole disk's file, less those of a run with a 1 KB file,
# over the sectors the one needs beyond the other: the calls each run makes
# once (open, lock, size, syncs, close) cancel out.
image_calls() {
  local image=$1
  shift
  strace -f -qq -o "$work/calls" -P "$work/$image" \
    env ZEDCOPY_DRIVE0="$work/$image" "$zedcopy" "$@" >/dev/null
  wc -l <"$work/calls"
}
cp "$work/empty.img" "$work/small.img"
(cd "$work" && ZEDCOPY_DRIVE0=small.img "$zedcopy" /w small.bin >/dev/null)
printf '\nhost calls on a raw image   whole disk  1 KB file  per sector request  target\n'
cp "$work/empty.img" "$work/disk.img"
big=$(cd "$work" && image_calls disk.img /w full.bin)
cp "$work/empty.img" "$work/disk.img"
small=$(cd "$work" && image_calls disk.img /w small.bin)
printf '%-28s %10d %10d %19.3f  1.0\n' /w "$big" "$small" \
  "$(awk -v b="$big" -v s="$small" -v n=$((sectors - 3)) 'BEGIN { print (b - s) / n }')"
rm -f "$work/out/full.bin" "$work/out/small.bin"
big=$(cd "$work/out" && image_calls full.img full.bin)
small=$(cd "$work/out" && image_calls small.img small.bin)
printf '%-28s %10d %10d %19.3f  1.0\n' /r "$big" "$small" \
  "$(awk -v b="$big" -v s="$small" -v n=$((sectors - 3)) 'BEGIN { print (b - s) / n }')"

# Peak memory of a run with a 1 KB file and with the whole disk's.
peak_kb_of() {
  local ext=$1 mode=$2 file=$3
  if [ "$mode" = /w ]; then
    cp "$work/empty$ext" "$work/disk$ext"
    (cd "$work" && ZEDCOPY_DRIVE0=disk$ext /usr/bin/time -f '%M' -o "$work/rss" \
      "$zedcopy" /w "$file" >/dev/null)
  else
    cp "$work/empty$ext" "$work/disk$ext"
    (cd "$work" && ZEDCOPY_DRIVE0=disk$ext "$zedcopy" /w "$file" >/dev/null)
    rm -f "$work/out/$file"
    (cd "$work/out" && ZEDCOPY_DRIVE0=../disk$ext /usr/bin/time -f '%M' -o "$work/rss" \
      "$zedcopy" "$file" >/dev/null)
  fi
  cat "$work/rss"
}
printf '\npeak memory, KB               1 KB file  whole disk  difference  target\n'
for ext in "${kinds[@]}"; do
  for mode in /w /r; do
    small=$(peak_kb_of "$ext" "$mode" small.bin)
    big=$(peak_kb_of "$ext" "$mode" full.bin)
    printf '%-4s %-24s %9d %11d %11d  < 1024\n' "$mode" "$(kind_name "$ext")" "$small" "$big" \
      $((big - small))
  done
done
exit $status
