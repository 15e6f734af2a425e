#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while:
#   fuzz/run.sh BUILD_DIR [SECONDS]     (default 60 seconds per target)
# Seeds: fuzz/corpus and the public files of tests/imagefiles/data. New inputs go
# to BUILD_DIR/fuzz/<target>-corpus, findings to BUILD_DIR/fuzz/<target>-findings.
# Fails on a crash, a leak, a sanitizer report or an input slower than 1 s.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-60}"

shopt -s nullglob
targets=()
for t in "$build"/fuzz/*_fuzz; do
  if [ -f "$t" ] && [ -x "$t" ]; then targets+=("$t"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (build the fuzz preset first)" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  corpus="$build/fuzz/$name-corpus"
  findings="$build/fuzz/$name-findings"
  mkdir -p "$corpus" "$findings"
  echo "== $name for $seconds s"
  "$target" -max_total_time="$seconds" -timeout=1 -max_len=140000 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$here/corpus" "$here/../tests/imagefiles/data"
done
