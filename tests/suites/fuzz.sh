#!/usr/bin/env bash
# Builds the disk fuzzer with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it on the seed images for a fixed
# budget (FUZZ_SECONDS, default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${FUZZ_SECONDS:-60}
out=$build/fuzz
mkdir -p "$out/corpus"

sources=$(find "$root/src" -name '*.cc' ! -path '*/cli/main.cc' ! -path '*/pc/exit.cc' | sort)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -I"$root/src" $sources \
  "$root/tests/fuzz/disk_fuzzer.cc" -o "$out/disk_fuzzer"

cp -n "$root"/tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
cd "$out"
./disk_fuzzer -max_total_time="$seconds" -max_len=61440 -timeout=20 -artifact_prefix="$out/" \
  -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 25
