#!/usr/bin/env bash
# The bash completions of both programs, run as bash runs them: each
# command's options are the ones zeddisk takes (every option offered is
# accepted, and the ones a user reaches for are there), the disk's names
# are offered where a command takes disk names, host files elsewhere, and
# zedcopy's by the mode in force.
#
#   completion_test.sh ZEDDISK-BINARY
set -uo pipefail
zeddisk=$(cd "$(dirname "${1:?usage: completion_test.sh ZEDDISK}")" && pwd)/$(basename "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$zeddisk" "$work/bin/zeddisk"
export PATH=$work/bin:$PATH
cd "$work" || exit 1
passed=0
failed=0
check() {  # DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n    expected: %s\n    offered:  %s\n' "$1" "$2" "$3"
  fi
}

# shellcheck source=/dev/null
source "$source_dir/completion/zeddisk"
# shellcheck source=/dev/null
source "$source_dir/completion/zedcopy"
offered() {  # FUNCTION WORD...: what completing the last word offers
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

zeddisk format disk.mgt
printf 'data' >HOSTFILE
zeddisk put --name "GAME" disk.mgt HOSTFILE
zeddisk put --name "GALAXY" disk.mgt HOSTFILE

check "the commands are zeddisk's" \
  "$(zeddisk --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}' | LC_ALL=C sort | tr '\n' ' ')" \
  "$(offered _zeddisk zeddisk "" | tr ' ' '\n' | grep -v '^--' | grep . | tr '\n' ' ')"
for command in $(zeddisk --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}'); do
  options=$(offered _zeddisk zeddisk "$command" -)
  # convert reads a container whatever its directory: no --any.
  [ "$command" = convert ] && any=" --help " || any=" --any "
  check "$command offers --help and --any" "yes" \
    "$([[ " $options" == *" --help "* && " $options" == *"$any"* ]] && echo yes)"
  for option in $options; do
    # One zeddisk does not take is "not expected"; one it takes runs, or
    # asks for its value or the image.
    said=$(zeddisk "$command" "$option" no.img NAME 2>&1 >/dev/null)
    check "$command $option is an option zeddisk takes" "taken" \
      "$([[ $said =~ not\ expected:.*\ $option([[:space:]]|$) ]] && echo "$said" || echo taken)"
  done
done
said=$(zeddisk rm --nosuch no.img NAME 2>&1 >/dev/null)
check "an option zeddisk does not take is told apart" "refused" \
  "$([[ $said =~ not\ expected:.*\ --nosuch([[:space:]]|$) ]] && echo refused || echo "$said")"
check "rm's options" "--any --help --unprotect -h " "$(offered _zeddisk zeddisk rm -)"
check "put's options" \
  "--any --basic --code --force --help --line --name --screen --unprotect -h -v " \
  "$(offered _zeddisk zeddisk put -)"
for command in ls get cat rm list show; do
  check "$command offers the disk's names" "GALAXY GAME " "$(offered _zeddisk zeddisk "$command" disk.mgt GA)"
done
zeddisk put --name "GAMBIT" disk.mgt HOSTFILE
zeddisk rm disk.mgt GAMBIT
check "undelete offers the erased files' names" "GAMBIT " \
  "$(offered _zeddisk zeddisk undelete disk.mgt GA)"
check "get -C DIR IMAGE offers the disk's names" "GALAXY GAME " \
  "$(offered _zeddisk zeddisk get -C out disk.mgt GA)"
check "put offers host files after --name's value" "HOSTFILE " \
  "$(offered _zeddisk zeddisk put --name X disk.mgt HO)"
check "nothing is offered for --code's address" "" "$(offered _zeddisk zeddisk put --code "")"

export ZEDCOPY_DRIVE0=disk.mgt
check "zedcopy's switches" "/d /e /f /h /n /o /r /w " "$(offered _zedcopy zedcopy /)"
check "zedcopy's read mode offers the disk's names" "GALAXY GAME " "$(offered _zedcopy zedcopy GA)"
check "zedcopy /e offers the disk's names" "GALAXY GAME " "$(offered _zedcopy zedcopy /e GA)"
check "zedcopy /w offers host files" "HOSTFILE " "$(offered _zedcopy zedcopy /w HO)"
check "zedcopy /n's name is data" "" "$(offered _zedcopy zedcopy /n "")"
check "zedcopy /o's track and sector are data" "" "$(offered _zedcopy zedcopy /o 4 "")"
check "after /o's two, read mode again" "GALAXY GAME " "$(offered _zedcopy zedcopy /o 4 1 GA)"
ZEDCOPY_DRIVE0=/dev/null check "no names from what is not an image file" "" \
  "$(ZEDCOPY_DRIVE0=/dev/null offered _zedcopy zedcopy GA)"

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
