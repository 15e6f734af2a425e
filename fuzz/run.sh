#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while:
#   fuzz/run.sh BUILD_DIR [SECONDS]     (default 60 seconds per target)
# Seeds: fuzz/corpus, the files of tests/imagefiles/data and the public PCX files
# of ../shared/pcx-public beside the repository (required when CI is set); a
# target NAME_fuzz with a folder fuzz/NAME-seeds has those seeds instead. New
# inputs go to BUILD_DIR/fuzz/<target>-corpus, findings to
# BUILD_DIR/fuzz/<target>-findings. Prints each target's executions per second.
# Fails on a crash, a leak, a sanitizer report or an input slower than 1 s.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

seeds=("$here/corpus" "$here/../tests/imagefiles/data")
public="$here/../../shared/pcx-public"
if [ -d "$public" ]; then
  seeds+=("$(cd "$public" && pwd)")
elif [ "${CI:-}" = true ]; then
  echo "the public PCX seeds are missing: $public" >&2
  exit 1
else
  echo "note: no $public, seeding without the public PCX files" >&2
fi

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
  log="$build/fuzz/$name.log"
  mkdir -p "$corpus" "$findings"
  # Inputs of a few KB reach every path (header byte 64 gives the reader blocks of
  # a few hundred bytes; the 64 KB block has its unit test), and a longer one only
  # costs decoding time. Longer seeds are cut to this length.
  max_len=4096
  if [ "$name" = keys_fuzz ] || [ "$name" = answers_fuzz ]; then max_len=1024; fi
  own_seeds="$here/${name%_fuzz}-seeds"
  if [ -d "$own_seeds" ]; then target_seeds=("$own_seeds"); else target_seeds=("${seeds[@]}"); fi
  echo "== $name for $seconds s"
  status=0
  "$target" -max_total_time="$seconds" -timeout=1 -max_len="$max_len" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${target_seeds[@]}" 2>&1 | tee "$log" || status=$?
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "== $name: ${rate:-?} executions a second, ${runs:-?} inputs in $seconds s"
  if [ "$status" -ne 0 ]; then exit "$status"; fi
done
