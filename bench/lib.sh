# What the side-by-side figures share: a run's wall time read from bash's
# own clock (no process is started to read it), medians, and ratios.
# Sourced by bench/speed.sh and bench/containers.sh.

# time_us COMMAND...: the wall time of one run, in microseconds; its output
# and exit code are thrown away.
time_us() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || true
  echo $((${EPOCHREALTIME/./} - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# programs_folder [BUILD-FOLDER]: the folder that holds zedcopy and zeddisk;
# without one they are built in build-bench/ (release, no tests).
programs_folder() {
  if [ $# -ge 1 ]; then
    realpath "$1"
    return
  fi
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEDCOPY_TESTS=OFF >/dev/null
  cmake --build build-bench --target zedcopy zeddisk >/dev/null
  echo "$PWD/build-bench"
}
