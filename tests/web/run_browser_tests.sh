#!/bin/sh
# Builds the web preset and runs the page's browser tests against the headless
# pcxview of a native build.  run_browser_tests.sh SOURCE_DIR PCXVIEW_BINARY
# Without emscripten, Chromium, Node.js or the test's npm packages the test is
# skipped (77), except in CI, where .ci/run installs them and a gap is a failure.
set -eu
source_dir=$1
pcxview=$2
# The test's npm packages, from the lock file, the first time.
if [ ! -d "$source_dir/tests/web/node_modules/puppeteer-core" ] && command -v npm >/dev/null 2>&1; then
  (cd "$source_dir/tests/web" && npm ci --no-audit --no-fund --loglevel=error) || true
fi
missing=
command -v emcc >/dev/null 2>&1 || missing="$missing emscripten"
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v chromium >/dev/null 2>&1 || [ -n "${PCXVIEW_CHROMIUM:-}" ] || missing="$missing chromium"
[ -d "$source_dir/tests/web/node_modules/puppeteer-core" ] || missing="$missing puppeteer-core(npm ci in tests/web)"
if [ -n "$missing" ]; then
  echo "missing:$missing"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
fi
cd "$source_dir"
cmake --preset web >/dev/null
cmake --build --preset web -j 6
cd tests/web
exec node browser_test.mjs "$source_dir/build/web/site" "$pcxview"
