#!/usr/bin/env bash
# Checks what a build ships: the install tree, the manual page and the Debian
# package, down to an install of the package into a scratch root whose
# zedcopy is then run. Works as root and as an ordinary user.
#
#   tests/suites/package.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: package.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
page=$source_dir/man/zedcopy.1
zeddisk_page=$source_dir/man/zeddisk.1
completion=$source_dir/completion/zeddisk
scratch=$(mktemp -d)
chmod 755 "$scratch"  # man may read the page as its own user
trap 'rm -rf "$scratch"' EXIT
source "$source_dir/tests/suites/lib.sh"

cmake --build "$build" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "FAILED: building $build"; exit 1; }

# The install tree.
prefix=$scratch/prefix
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  check_equal "cmake --install gives both programs, their pages, zeddisk's completion and the doc files" \
    "$(printf '%s\n' ./bin/zedcopy ./bin/zeddisk ./share/bash-completion/completions/zeddisk \
      ./share/doc/zedcopy/changelog.gz ./share/doc/zedcopy/copyright \
      ./share/man/man1/zedcopy.1.gz ./share/man/man1/zeddisk.1.gz)" \
    "$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)"
  [ -x "$prefix/bin/zedcopy" ] && gzip -dc "$prefix/share/man/man1/zedcopy.1.gz" | cmp -s "$page" - &&
    pass "installed zedcopy is executable and the installed page is man/zedcopy.1, gzipped" ||
    fail "installed zedcopy is executable and the installed page is man/zedcopy.1, gzipped"
  [ -x "$prefix/bin/zeddisk" ] &&
    gzip -dc "$prefix/share/man/man1/zeddisk.1.gz" | cmp -s "$zeddisk_page" - &&
    cmp -s "$completion" "$prefix/share/bash-completion/completions/zeddisk" &&
    pass "installed zeddisk is executable, its page and completion are the source's" ||
    fail "installed zeddisk is executable, its page and completion are the source's"
else
  cat "$scratch/install.log"
  fail "cmake --install"
fi

# render_page PAGE TITLE: checks that the page renders without a warning
# and opens with its title line; leaves the rendered page in $rendered.
render_page() {
  local name
  name=$(basename "$1")
  check_equal "groff -ww -z -man prints no warning for $name" "" "$(groff -ww -z -man "$1" 2>&1)"
  rendered=$(MANWIDTH=80 man --warnings -P cat -l "$1" 2>"$scratch/man.err")
  check_equal "man -l renders $name without a warning" "" "$(cat "$scratch/man.err")"
  check_equal "$name opens with its title line" \
    "$2(1)                       User Commands                      $2(1)" \
    "$(head -n 1 <<<"$rendered")"
}

# The manual page.
render_page "$page" ZEDCOPY
check_equal "the page has the sections of a section-1 page, in order" \
  "$(printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT \
    FILES EXAMPLES 'SEE ALSO')" \
  "$(grep -Ex 'NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|SEE ALSO' <<<"$rendered")"
# Every switch of the usage text, and /n which it leaves out, has an entry.
switches=$( { "$build/zedcopy" | sed -n 's|^\(/[a-z]\).*|\1|p'; echo /n; } | LC_ALL=C sort -u)
check_equal "OPTIONS has an entry for every switch of the usage text and /n" \
  "$switches" \
  "$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered" | sed -n 's|^       \(/[a-z]\)\( .*\)\{0,1\}$|\1|p' | LC_ALL=C sort -u)"
grep -q '^       zeddisk(1), ' <<<"$(sed -n '/^SEE ALSO$/,$p' <<<"$rendered")" &&
  pass "SEE ALSO names zeddisk(1) first" || fail "SEE ALSO names zeddisk(1) first"
description=$(sed -n '/^DESCRIPTION$/,/^   Arguments$/p' <<<"$rendered" | tr -s ' \n' '  ')
grep -q 'zedcopy --help looks for a disk file' <<<"$description" &&
  pass "DESCRIPTION says, before the arguments, what zedcopy --help does" ||
  fail "DESCRIPTION says, before the arguments, what zedcopy --help does"

# The README: what both programs do comes first, and the figures it shows
# of the demo's disk are what the demo's disk holds.
what_line=$(grep -n '^## What you can do$' "$source_dir/README.md" | cut -d: -f1)
[ -n "$what_line" ] && [ "$what_line" -lt 20 ] &&
  grep -q 'zeddisk ls' <<<"$(sed -n "$what_line,/^## Try it/p" "$source_dir/README.md")" &&
  pass "the README says what both programs do within its first 20 lines" ||
  fail "the README says what both programs do within its first 20 lines"
(cd "$scratch" && "$source_dir/scripts/demo-steps" demo/sample "$build/zedcopy" \
  --zeddisk "$build/zeddisk" >/dev/null 2>&1)
shown=$(sed -n '/^    \$ zeddisk ls -l sample\/sam.img/,/bytes free for a new file$/p' \
  "$source_dir/README.md" | sed '1d; s/^    //')
check_equal "the README's listing of the demo's disk is the listing zeddisk gives" \
  "$shown" "$(cd "$scratch/demo" && "$build/zeddisk" ls -l sample/sam.img)"

# zeddisk's page: an entry for every command.
render_page "$zeddisk_page" ZEDDISK
commands=$("$build/zeddisk" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}' | LC_ALL=C sort)
check_equal "COMMANDS of zeddisk.1 has an entry for every command of zeddisk --help" \
  "$commands" \
  "$(sed -n '/^COMMANDS$/,/^[A-Z]/p' <<<"$rendered" | sed -n 's|^       \([a-z][a-z]*\)\( *[A-Z].*\)\{0,1\}$|\1|p' | LC_ALL=C sort)"
bash -c "source '$completion' && complete -p zeddisk" >/dev/null 2>&1 &&
  pass "the completion script defines zeddisk's completion" ||
  fail "the completion script defines zeddisk's completion"

# Completion as bash asks for it: host names whole, spaces and all, and the
# disk's own names where a command takes those.
complete_line() {  # WORD...: what completing the last word offers, one a line
  (cd "$scratch/completion" && PATH="$build:$PATH" bash -c '
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _zeddisk
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@" | sort)
}
mkdir -p "$scratch/completion"
printf 'one' >"$scratch/completion/my game.bin"
printf 'two' >"$scratch/completion/my other.bin"
printf 'x' >"$scratch/completion/MY GAME"
printf 'y' >"$scratch/completion/GAMMA"
(cd "$scratch/completion" && "$build/zeddisk" format c.mgt && "$build/zeddisk" put c.mgt "MY GAME" GAMMA) \
  >/dev/null 2>&1
check_equal "completion offers host names with spaces whole" \
  "$(printf '%s\n' "my game.bin" "my other.bin")" "$(complete_line zeddisk put c.mgt my)"
check_equal "completion offers the disk's names to get, cat and rm" \
  "$(printf '%s\n' GAMMA "MY GAME")" "$(complete_line zeddisk get -C /tmp c.mgt "")"
check_equal "  and by what they begin with" "MY GAME" "$(complete_line zeddisk rm c.mgt M)"
check_equal "completion offers a command's options" \
  "$(printf '%s\n' --erased --help --images --json -l)" "$(complete_line zeddisk ls -)"

# The Debian package.
out=$scratch/out
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$scratch/cpack.log" 2>&1; then
  pass "cpack -G DEB builds a package"
else
  cat "$scratch/cpack.log"
  fail "cpack -G DEB builds a package"
fi
debs=("$out"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack leaves exactly one .deb"
  finish package
  exit 1
fi
deb=${debs[0]}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
check_equal "the package is named zedcopy_VERSION_ARCH.deb" \
  "zedcopy_${version}_${arch}.deb" "$(basename "$deb")"

if dpkg-deb --info "$deb" >"$scratch/info" 2>&1; then
  pass "dpkg-deb --info reads the package"
else
  cat "$scratch/info"
  fail "dpkg-deb --info reads the package"
fi
field() { dpkg-deb --field "$deb" "$1"; }
check_equal "control fields Package, Version, Architecture, Section, Priority" \
  "zedcopy $version $arch utils optional" \
  "$(field Package) $(field Version) $(field Architecture) $(field Section) $(field Priority)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] &&
  pass "control fields Maintainer and Description are set" ||
  fail "control fields Maintainer and Description are set"
depends=$(field Depends)
grep -q 'libc6 (>= ' <<<"$depends" && grep -q 'libstdc++6 (>= ' <<<"$depends" &&
  pass "Depends computed from the binary: $depends" ||
  fail "Depends computed from the binary: '$depends'"

check_equal "dpkg-deb --contents: the binaries, pages and completion, owned by root, modes 755 and 644" \
  "$(printf '%s\n' '-rwxr-xr-x root/root ./usr/bin/zedcopy' \
    '-rwxr-xr-x root/root ./usr/bin/zeddisk' \
    '-rw-r--r-- root/root ./usr/share/bash-completion/completions/zeddisk' \
    '-rw-r--r-- root/root ./usr/share/doc/zedcopy/changelog.gz' \
    '-rw-r--r-- root/root ./usr/share/doc/zedcopy/copyright' \
    '-rw-r--r-- root/root ./usr/share/man/man1/zedcopy.1.gz' \
    '-rw-r--r-- root/root ./usr/share/man/man1/zeddisk.1.gz')" \
  "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort -k3)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/zedcopy.1.gz | gzip -dc |
  cmp -s - "$page" && pass "the packaged page is man/zedcopy.1" ||
  fail "the packaged page is man/zedcopy.1"
# Debian's own checks of a package: no error and no warning.
lintian_report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')
check_equal "lintian finds no error and no warning in the package" "" "$lintian_report"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/zedcopy >"$scratch/packaged"
file -b "$scratch/packaged" | grep -q ', stripped' &&
  pass "the packaged binary is stripped" || fail "the packaged binary is stripped: $(file -b "$scratch/packaged")"

# An install into a scratch root, by dpkg itself. The root's database holds
# this system's entries for the packages that the package depends on, so
# dpkg checks the Depends line for real.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
for name in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
  dpkg-query --status "$name" && echo
done >"$root/var/lib/dpkg/status" 2>"$scratch/query.err"
dpkg_root() { dpkg --root="$root" --force-not-root --log=/dev/null "$@"; }
if dpkg_root --install "$deb" >"$scratch/dpkg.log" 2>&1; then
  pass "dpkg --install into a scratch root, dependencies met"
else
  cat "$scratch/query.err" "$scratch/dpkg.log"
  fail "dpkg --install into a scratch root, dependencies met"
fi
check_equal "the scratch root's database lists the package installed with its files" \
  "$(printf '%s\n' 'install ok installed' /usr/bin/zedcopy /usr/bin/zeddisk \
    /usr/share/bash-completion/completions/zeddisk /usr/share/doc/zedcopy/changelog.gz \
    /usr/share/doc/zedcopy/copyright /usr/share/man/man1/zedcopy.1.gz \
    /usr/share/man/man1/zeddisk.1.gz)" \
  "$(dpkg-query --admindir="$root/var/lib/dpkg" -f '${Status}\n' -W zedcopy
    dpkg-query --admindir="$root/var/lib/dpkg" -L zedcopy |
      grep '\.gz$\|/copyright$\|/zeddisk$\|/bin/zedcopy$' | LC_ALL=C sort)"

# The installed zedcopy: the usage text and exit 1 without touching a disk,
# and a real sector dump of an image.
installed=$root/usr/bin/zedcopy
drive=$scratch/no-such-disk.img
usage=$(ZEDCOPY_DRIVE0=$drive "$installed")
status=$?
check_equal "installed zedcopy with no argument prints the usage text and exits 1" \
  "Usage: 1 $("$build/zedcopy")" "$(head -n 1 <<<"$usage") $status $usage"
[ ! -e "$drive" ] && pass "the usage text touches no disk" || fail "the usage text touches no disk"
image=$scratch/blank.img
head -c 819200 /dev/zero >"$image"
dump=$(ZEDCOPY_DRIVE0=$image "$installed" /o 0 1)
status=$?
first_byte=$(printf '\033[36m000\033[37m 00\033[32m \033[37m')
check_equal "installed zedcopy dumps sector 1 of track code 0 of an image: exit 0, 22 lines" \
  "0 22 $first_byte" "$status $(($(wc -l <<<"$dump"))) ${dump:0:${#first_byte}}"

zeddisk_listing=$("$root/usr/bin/zeddisk" ls -l "$image")
check_equal "installed zeddisk lists the blank image" \
  "$(printf '%s\n' 'family: SAMDOS, directory of 4 tracks, 80 entries' 'label: ' \
    '0 files, 0 sectors used, 1560 free, 795591 bytes free for a new file')" \
  "$zeddisk_listing"

if dpkg_root --remove zedcopy >"$scratch/remove.log" 2>&1 && [ ! -e "$root/usr" ]; then
  pass "dpkg --remove takes every file and folder of the package away again"
else
  cat "$scratch/remove.log"
  fail "dpkg --remove takes every file and folder of the package away again"
fi

echo "package: $(stat -c %s "$deb") bytes, $(basename "$deb")"
finish package
