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
exit $status
