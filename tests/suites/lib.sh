# What the suites share, sourced by each (it is no suite of its own): a line
# for each check passed or failed, and the closing count.
passed=0
failed=0

pass() {
  echo "ok: $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAILED: $1"
  failed=$((failed + 1))
}
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  if "${@:2}"; then pass "$1"; else fail "$1"; fi
}
# check_equal DESCRIPTION EXPECTED ACTUAL: passes when the two texts are equal,
# else shows how they differ.
check_equal() {
  if [ "$2" == "$3" ]; then
    pass "$1"
  else
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}
# finish NAME: the closing line, "NAME: N passed, N failed"; fails when a
# check did.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
