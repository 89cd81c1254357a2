#!/usr/bin/env bash
# The page in a real browser: builds it with emscripten (into
# BUILD-FOLDER/web, incrementally), then headless Chromium opens it from a
# local server and every view is compared with the native zeddisk of
# BUILD-FOLDER on the same images (tests/suites/web.py). Screenshots of each
# view are kept in BUILD-FOLDER/web-test/screenshots.
#
#   tests/suites/web.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: web.sh BUILD-FOLDER}" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/web-test
dist=$build/web/dist
failed=0

pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1"
  failed=$((failed + 1))
}

# Debian's python3, whose selenium the packages install (not another python
# first on PATH).
python=/usr/bin/python3
for tool in emcmake /usr/bin/chromium /usr/bin/chromedriver "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAILED: $tool is missing (.ci/packages-test: emscripten, chromium, chromium-driver, python3-selenium)"
    exit 1
  fi
done

cmake --build "$build" --target zeddisk >"$build/web-native.log" 2>&1 ||
  { cat "$build/web-native.log"; echo "FAILED: building zeddisk"; exit 1; }
if "$source_dir/scripts/build-web" "$build/web" "$dist" >"$build/web-build.log" 2>&1; then
  pass "the page builds with emscripten"
else
  cat "$build/web-build.log"
  echo "FAILED: building the page"
  exit 1
fi

wasm_bytes=$(stat -c %s "$dist/zedweb.wasm")
echo "size: zedweb.wasm $wasm_bytes bytes, zedweb.js $(stat -c %s "$dist/zedweb.js") bytes"
if [ "$wasm_bytes" -lt 1048576 ]; then
  pass "the .wasm is under 1 MB"
else
  fail "the .wasm is under 1 MB ($wasm_bytes bytes)"
fi

# The page makes no request of its own beyond its files.
if grep -Eq 'https?://' "$source_dir"/web/*.html "$source_dir"/web/*.js; then
  fail "the page names no address on the network"
else
  pass "the page names no address on the network"
fi

rm -rf "$work"
mkdir -p "$work"
# axe-core, from the npm registry, for the accessibility checks.
axe=$build/web-npm/node_modules/axe-core/axe.min.js
if [ ! -f "$axe" ] && ! npm install --no-audit --no-fund --prefix "$build/web-npm" axe-core@4.10.2 \
    >"$build/web-npm.log" 2>&1; then
  cat "$build/web-npm.log"
  echo "FAILED: installing axe-core (npm)"
  exit 1
fi
"$python" "$source_dir/tests/suites/web.py" "$build/zeddisk" "$dist" "$work" "$axe" ||
  failed=$((failed + 1))
echo "screenshots: $work/screenshots"
[ "$failed" -eq 0 ]
