#!/usr/bin/env bash
# Real floppy drives: an emulated PC (software emulation, no network) boots
# a Debian kernel whose floppy driver drives the PC's floppy drives, which
# hold raw 819200-byte disk images. Statically linked zedcopy and zeddisk run there
# on the driver's block devices (tests/floppy/steps.sh, tests/floppy/init),
# and the host runs the same steps on disk images: every output, exit code
# and kept file must match, and so must the disks' bytes afterwards.
#
# Two boots, run side by side:
#   disks  drive 0 holds the test disk, drive 1 a write-protected copy
#   empty  drive 0 is empty, drive 1 holds a disk to format
#
# The kernel comes from Debian's package, fetched with apt-get download into
# BUILD-FOLDER/floppy-cache when it is not there yet.
#
#   tests/suites/floppy.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: floppy.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cache=$build/floppy-cache
static_build=$build/floppy-static
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS
source "$source_dir/tests/suites/lib.sh"

stop() {
  echo "FAILED: $1"
  exit 1
}

for tool in qemu-system-x86_64 cpio base64 dpkg-deb python3 strace; do
  command -v "$tool" >/dev/null || stop "$tool is missing (see .ci/packages-test)"
done
busybox=/bin/busybox
file -L "$busybox" 2>/dev/null | grep -q 'statically linked' ||
  stop "$busybox is not the static busybox (Debian's busybox-static)"

# zedcopy and zeddisk, statically linked: the same binaries run on both sides.
cmake -S "$source_dir" -B "$static_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS=-static -DZLIB_USE_STATIC_LIBS=ON -DZEDCOPY_TESTS=OFF \
  -DZEDCOPY_ZIP=OFF -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON >"$scratch/build.log" 2>&1 &&
  cmake --build "$static_build" --target zedcopy zeddisk >>"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; stop "building a static zedcopy and zeddisk in $static_build"; }
zedcopy=$static_build/zedcopy
zeddisk=$static_build/zeddisk

# The kernel and its floppy and loop modules, from the package that
# linux-image-amd64 depends on.
fetch_kernel() {
  local package deb
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
      awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  fi
  [ -n "$package" ] || { echo "apt-cache knows no linux-image-amd64"; return 1; }
  mkdir -p "$cache/download"
  (cd "$cache/download" && apt-get download -qq "$package" 2>/dev/null) ||
    { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 &&
      (cd "$cache/download" && apt-get download -qq "$package" 2>/dev/null); } ||
    { echo "apt-get download $package failed"; return 1; }
  deb=$(ls "$cache"/download/*.deb | head -n 1)
  mkdir -p "$cache/tree"
  dpkg-deb --fsys-tarfile "$deb" |
    tar -x -C "$cache/tree" --wildcards './boot/vmlinuz-*' \
      '*/drivers/block/floppy.ko*' '*/drivers/block/loop.ko*' 2>/dev/null
  local name module
  cp "$(ls "$cache"/tree/boot/vmlinuz-* | head -n 1)" "$cache/vmlinuz" || return 1
  for name in floppy loop; do
    module=$(find "$cache/tree" -name "$name.ko*" | head -n 1)
    [ -n "$module" ] || { echo "no $name module in $deb"; return 1; }
    case "$module" in
      *.xz) xz -dc "$module" >"$cache/$name.ko" || return 1 ;;
      *) cp "$module" "$cache/$name.ko" || return 1 ;;
    esac
  done
  echo "$package" >"$cache/package"
  rm -rf "$cache/download" "$cache/tree"
}
if ! [ -s "$cache/vmlinuz" ] || ! [ -s "$cache/floppy.ko" ] || ! [ -s "$cache/loop.ko" ]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  if ! fetch_kernel; then
    rm -rf "$cache"
    if [ "$(id -u)" -ne 0 ]; then
      stop "no kernel in $cache, and fetching it failed; run this suite as root once (it updates the package lists and fetches linux-image-amd64's kernel package)"
    fi
    stop "fetching the kernel package into $cache"
  fi
fi
echo "kernel: $(cat "$cache/package" 2>/dev/null || echo "cached")"

# Files to copy: ALPHA and BETA go on the test disk, GAMMA is written there.
data=$scratch/data
mkdir -p "$data"
python3 - "$data" <<'EOF'
import sys
seed = 12345
for name, length in (("ALPHA", 3000), ("BETA", 20000), ("GAMMA", 12345)):
    out = bytearray()
    for _ in range(length):
        seed = (seed * 1103515245 + 12345) % 2**31
        out.append(seed >> 16 & 0xFF)
    open(f"{sys.argv[1]}/{name}", "wb").write(out)
EOF

# The test disk, made on the host: formatted, ALPHA and BETA written.
disk=$scratch/disk.img
(cd "$data" && ZEDCOPY_DRIVE0=$disk "$zedcopy" /f >/dev/null &&
  ZEDCOPY_DRIVE0=$disk "$zedcopy" /w ALPHA BETA >/dev/null) ||
  stop "making the test disk on the host"

# What the PC's drives must answer: the same steps on images.
expected=$scratch/expected
mkdir -p "$expected"
run() {
  local name=$1 drive=$2
  shift 2
  ZEDCOPY_DRIVE0=$drive "$zedcopy" "$@" >"$expected/$name" 2>/dev/null
  echo $? >"$expected/$name.status"
}
zrun() {
  local name=$1
  shift
  "$zeddisk" "$@" >"$expected/$name" 2>/dev/null
  echo $? >"$expected/$name.status"
}
counted() {
  local name=$1 drive=$2
  shift 2
  ZEDCOPY_DRIVE0=$drive strace -f -c -o "$scratch/syncs" \
    -e trace=fdatasync,fsync,sync_file_range "$zedcopy" "$@" >"$expected/$name" 2>/dev/null
  echo $? >"$expected/$name.status"
  echo "note: $name: $(awk '$NF ~ /^(fdatasync|fsync|sync_file_range)$/ { n += $4 } END { print n + 0 }' \
    "$scratch/syncs") syncs on a disk image"
}
keep() {
  cp "$2" "$expected/$1"
  echo - >"$expected/$1.status"
}
# The answers that an image cannot give when the host runs as root.
expect() {  # NAME STATUS TEXT
  printf '%s' "$3" >"$expected/$1"
  echo "$2" >"$expected/$1.status"
}
DATA=$data
WORK=$scratch/work
source "$source_dir/tests/floppy/steps.sh"
cp "$disk" "$scratch/host-disk.img"
cp "$disk" "$scratch/host-loop.img"
reads guessing "$disk"
reads protected-guessing "$disk"
operations disk "$scratch/host-disk.img"
zeddisk_operations zeddisk "$scratch/host-disk.img"
zeddisk_formatting zeddisk-format "$scratch/host-disk.img"
ten_files ten "$scratch/host-disk.img"
reads protected "$disk"
for operation in w e n f; do
  expect "protected.refused.$operation" 1 $'Disk is write protected!\n'
done
expect other-format.list 1 "$(printf 'Unsupported track at 0, 1, retrying\n%.0s' 1 2 3 4)
Disk error accurately at 0, 1.
Fatal
"
operations loop "$scratch/host-loop.img"
formatting loop "$scratch/host-loop.img"
md5sum "$scratch/host-loop.img" | cut -d ' ' -f 1 >"$scratch/sum"
keep loop.image-md5 "$scratch/sum"
mkdir -p "$scratch/not-a-disk"
no_disk no-disk "$scratch/not-a-disk"  # a folder is a drive without a disk
formatting floppy "$scratch/host-floppy.img"
cd "$scratch"

# The PC's first process and what it needs.
root=$scratch/initramfs
mkdir -p "$root"/{bin,data,dev,proc,sys,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$zedcopy" "$root/bin/zedcopy"
cp "$zeddisk" "$root/bin/zeddisk"
# strace, to count the syncs of a run, with the libraries it loads.
for file in $(command -v strace) $(ldd "$(command -v strace)" | awk '/\// { print $(NF - 1) }'); do
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
done
cp "$source_dir/tests/floppy/init" "$root/init"
cp "$source_dir/tests/floppy/steps.sh" "$root/steps.sh"
cp "$cache/floppy.ko" "$cache/loop.ko" "$root/"
cp "$data/GAMMA" "$root/data/"
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$scratch/initramfs.cpio" ||
  stop "packing the initramfs"

cp "$disk" "$scratch/pc-disk.img"
cp "$disk" "$scratch/pc-protected.img"
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"\xe5" * 819200)' \
  "$scratch/pc-floppy.img"

boot() {  # NAME DRIVE-OPTIONS...
  local name=$1
  shift
  timeout 100 qemu-system-x86_64 -accel tcg -machine pc -m 256 -nographic \
    -no-reboot -nic none -kernel "$cache/vmlinuz" -initrd "$scratch/initramfs.cpio" \
    -append "console=ttyS0 loglevel=1 panic=-1 zedcopy.boot=$name" "$@" \
    </dev/null >"$scratch/$name.console" 2>&1
  echo $? >"$scratch/$name.qemu-status"
}
boot_started=$SECONDS
# The controller's commands of the format are traced (the emulator's format
# command leaves its image as it was, so the image shows only the writes).
boot empty -drive if=floppy,index=0 \
  -drive "if=floppy,index=1,format=raw,file=$scratch/pc-floppy.img" \
  -trace "enable=fdc_ioport_write,file=$scratch/empty.trace" &
boot disks -drive "if=floppy,index=0,format=raw,file=$scratch/pc-disk.img" \
  -drive "if=floppy,index=1,format=raw,file=$scratch/pc-protected.img,readonly=on"
wait
echo "both boots took $((SECONDS - boot_started)) s"
logs=$build/floppy-logs
rm -rf "$logs"
mkdir -p "$logs"
cp "$scratch"/*.console "$logs/"

# Splits a console log into got/NAME and got/NAME.status.
got=$scratch/got
mkdir -p "$got"
for name in disks empty; do
  tr -d '\r' <"$scratch/$name.console" | awk -v out="$got" '
    # The console may put a terminal reset before the first line.
    { sub(/^.*@@/, "@@") }
    /^@@begin / { file = out "/" $2 ".b64"; printf "" >file; inside = 1; next }
    /^@@end / { close(file); print $3 >(out "/" $2 ".status"); inside = 0; next }
    /^@@note / { sub(/^@@note /, ""); print "note: " $0; next }
    /^@@done/ { done = 1 }
    inside { print >>file }
    END { exit !done }' ||
    { fail "boot $name ran to its end (qemu status $(cat "$scratch/$name.qemu-status"))"; tail -n 30 "$scratch/$name.console"; }
  mv "$got/kernel-log.b64" "$scratch/$name.kernel-log.b64" 2>/dev/null
done
for encoded in "$got"/*.b64; do
  [ -e "$encoded" ] || continue
  base64 -d <"$encoded" >"${encoded%.b64}"
done

show() {  # FILE: at most 20 lines, control characters visible
  cat -v "$1" 2>/dev/null | head -n 20 | sed 's/^/    /'
}
for status_file in "$expected"/*.status; do
  name=$(basename "$status_file" .status)
  want_status=$(cat "$status_file")
  got_status=$(cat "$got/$name.status" 2>/dev/null || echo "none")
  if [ "$want_status" == "$got_status" ] && cmp -s "$expected/$name" "$got/$name"; then
    pass "$name (exit code $want_status)"
  else
    fail "$name: exit code $got_status, expected $want_status"
    echo "  expected:"
    show "$expected/$name"
    echo "  got:"
    show "$got/$name"
  fi
done

# The disks' bytes afterwards.
check_image() {  # DESCRIPTION IMAGE EXPECTED-IMAGE
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1"; fi
}
check_image "the test disk holds exactly what the same steps leave on an image" \
  "$scratch/pc-disk.img" "$scratch/host-disk.img"
check_image "the write-protected disk is unchanged" "$scratch/pc-protected.img" "$disk"
check_image "the formatted floppy holds what formatting leaves on an image (every byte 00h)" \
  "$scratch/pc-floppy.img" "$scratch/host-floppy.img"
if python3 "$source_dir/tests/floppy/format_trace.py" "$scratch/empty.trace"; then
  pass "the controller formatted every track side in order, each written after its format"
else
  fail "the controller formatted every track side in order, each written after its format"
fi

for name in disks empty; do
  if [ "$failed" -gt 0 ] && [ -e "$scratch/$name.kernel-log.b64" ]; then
    echo "kernel messages of boot $name:"
    base64 -d <"$scratch/$name.kernel-log.b64" | grep -iE 'floppy|fd[01]|loop|I/O' | sed 's/^/    /'
  fi
done
echo "floppy suite took $((SECONDS - started)) s"
finish floppy
