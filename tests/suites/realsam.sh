#!/usr/bin/env bash
# The Sam's own ROM and DOS as the judge: an emulated Sam Coupé (Debian's
# mame, ROM v3.0, SAMDOS 2 and MasterDOS 2.3 from tests/realsam) loads
# what zedcopy and zeddisk write, saves files they then read, and uses
# disks they format.
# Commands are typed into the Sam; what it leaves is checked with the real
# binaries and the tests' own decoder (tests/realsam/realsam.py). The
# Sam's screen at each refusal is kept in BUILD-FOLDER/realsam/snapshots.
#
#   tests/suites/realsam.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: realsam.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

[ -x /usr/games/mame ] || { echo "FAILED: /usr/games/mame is missing (Debian's mame)"; exit 1; }
cmake --build "$build" --target zedcopy zeddisk >/dev/null ||
  { echo "FAILED: building zedcopy and zeddisk in $build"; exit 1; }
PYTHONDONTWRITEBYTECODE=1 python3 "$source_dir/tests/realsam/realsam.py" "$build" "$build/realsam"
