#!/usr/bin/env bash
# Faults injected under strace into the real binary's calls on the image and
# on host files; crash consistency: every write and sync of each writing
# operation killed and interrupted in turn, the image checked afterwards;
# runs stopped by signals at random moments; standard output closed, full
# or a broken pipe; two runs at once on one image. Every image left passes
# the tests' own disk checker. Runs on the given build's zedcopy and, when
# it has been built, on the sanitizer build's beside it. A check of a
# feature the binary does not have yet is reported as skipped. Prints what
# it checked with its figures; exits non-zero on a failure.
#
#   tests/suites/reliability.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: reliability.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

cmake --build "$build" --target zedcopy zeddisk >/dev/null ||
  { echo "FAILED: building zedcopy and zeddisk in $build"; exit 1; }
binaries=("$build/zedcopy")
sanitized=$(dirname "$build")/build-sanitize/zedcopy
[ -x "$sanitized" ] && binaries+=("$sanitized")
python3 "$source_dir/tests/reliability/run.py" "${binaries[@]}"
