#!/usr/bin/env bash
# Builds the disk fuzzer with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it on the seed images for a fixed
# budget (FUZZ_SECONDS, default 60).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${FUZZ_SECONDS:-60}
out=$build/fuzz
mkdir -p "$out/corpus"

# Linux's host layer and floppy code, as the build chooses them here.
sources=$(find "$root/src" -name '*.cc' ! -path '*/cli/main.cc' ! -path '*/zeddisk/main.cc' \
  ! -path '*/pc/exit.cc' ! -path '*/host/windows.cc' ! -path '*/pc/floppy_none.cc' \
  ! -path '*/pc/storage/zip_none.cc' ! -path '*/content/png_none.cc' ! -path '*/web/*' | sort)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Wl,--wrap=fdopen -Wl,--wrap=fclose -I"$root/src" -I"$root/tests" $sources \
  "$root/tests/fake_bios.cc" "$root/tests/fuzz/disk_fuzzer.cc" -lz -lpng -o "$out/disk_fuzzer" ||
  { echo "FAILED: building the fuzzer"; exit 1; }
codecs=$(printf "$root/src/pc/storage/%s.cc " raw_container sad dsk formats gzip recognise sector_order zip zip_members)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" $codecs "$root/tests/fuzz/container_fuzzer.cc" \
  -lz -o "$out/container_fuzzer" || { echo "FAILED: building the container fuzzer"; exit 1; }

content=$(printf "$root/src/content/%s.cc " basic keywords screen)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" $content "$root/tests/fuzz/content_fuzzer.cc" \
  -o "$out/content_fuzzer" || { echo "FAILED: building the content fuzzer"; exit 1; }

cp -n "$root"/tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
cd "$out"
./disk_fuzzer -max_total_time="$seconds" -max_len=61440 -timeout=20 -artifact_prefix="$out/" \
  -print_final_stats=1 "$out/corpus" >"$out/fuzz.log" 2>&1
status=$?
# What a failure was (the sanitizer's report starts with its ERROR line),
# where its input was written, and the run's figures.
grep -E '^==[0-9]+==ERROR|^SUMMARY|^artifact_prefix|^Done|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
  "$out/fuzz.log"
[ "$status" -eq 0 ] || echo "FAILED: the fuzzer stopped with status $status (log: $out/fuzz.log)"

# The container decoder, from its signatures and a zip archive holding a
# deflated disk image.
mkdir -p "$out/container_corpus"
cp -n "$root"/tests/fuzz/container_corpus/* "$out/container_corpus/" 2>/dev/null || true
./container_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -dict="$root/tests/fuzz/container.dict" -artifact_prefix="$out/container-" \
  -print_final_stats=1 "$out/container_corpus" >"$out/container_fuzz.log" 2>&1
container_status=$?
grep -E '^==[0-9]+==ERROR|^SUMMARY|^artifact_prefix|^Done|^stat::(number_of_executed_units|average_exec_per_sec)' \
  "$out/container_fuzz.log"
[ "$container_status" -eq 0 ] ||
  echo "FAILED: the container fuzzer stopped with status $container_status (log: $out/container_fuzz.log)"

# BASIC programs and screens, from nothing.
mkdir -p "$out/content_corpus"
./content_fuzzer -max_total_time="$seconds" -max_len=30000 -timeout=20 \
  -artifact_prefix="$out/content-" -print_final_stats=1 "$out/content_corpus" \
  >"$out/content_fuzz.log" 2>&1
content_status=$?
grep -E '^==[0-9]+==ERROR|^SUMMARY|^artifact_prefix|^Done|^stat::(number_of_executed_units|average_exec_per_sec)' \
  "$out/content_fuzz.log"
[ "$content_status" -eq 0 ] ||
  echo "FAILED: the content fuzzer stopped with status $content_status (log: $out/content_fuzz.log)"
[ "$status" -eq 0 ] && [ "$container_status" -eq 0 ] && [ "$content_status" -eq 0 ]
