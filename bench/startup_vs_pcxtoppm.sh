#!/usr/bin/env bash
# Start-up cost of the viewer: the whole process from its start to its first frame
# on the headless front end (then Esc ends it), beside Netpbm's pcxtoppm decoding
# the same picture to /dev/null. The two run in turn, pair after pair, so both see
# the same load; each pair gives a ratio and the median of the ratios is printed,
# with the medians of the times. A second pass takes a PNG shot of the first frame
# (indexed, over a file of the same name). Targets: at most 1.0 without the shot,
# 1.1 with it. Exits 1 when a ratio is over its target. How much of the picture
# the first frame shows depends on the time of day, so the viewer runs at a fixed
# one (the CI's, most of the picture shown): every pass shoots the same frame.
#
# Usage: bench/startup_vs_pcxtoppm.sh [build-dir] [pairs]
#   build-dir  a configured and built tree (default build/release); it needs
#              pcxview and the pictures of the pcxview_assets target
#   pairs      runs of each command (default 200)
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
pairs=${2:-200}
target_ratio=1.0
target_shot_ratio=1.1
viewer="$build/pcxview"
assets="$build/assets"
picture=plasma.pcx

for needed in "$viewer" "$assets/F1_Aide.pcx" "$assets/$picture"; do
  [[ -e $needed ]] || { echo "missing $needed (build pcxview and pcxview_assets)" >&2; exit 2; }
done
command -v pcxtoppm >/dev/null || { echo "pcxtoppm (Netpbm) is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$assets/F1_Aide.pcx" "$assets/$picture" "$work/"
cd "$work"

run_viewer() {
  PCXVIEW_DISPLAY=headless PCXVIEW_TIME=12:34:56.78 PCXVIEW_SCRIPT="$script" "$viewer" "$picture" >/dev/null 2>&1
}
run_pcxtoppm() {
  pcxtoppm "$picture" >/dev/null 2>&1
}

# Microseconds of one run of $1 (bash's own clock: no process is started to read it).
time_us() {
  local start=$EPOCHREALTIME
  "$1"
  local end=$EPOCHREALTIME
  echo $(((${end//[!0-9]/} - ${start//[!0-9]/})))
}

# Pairs of runs, the order within a pair alternating; prints the medians.
measure() {
  local label=$1 viewer_times=() tool_times=() ratios=()
  run_viewer
  run_pcxtoppm
  for ((i = 0; i < pairs; i++)); do
    local v t
    if ((i % 2 == 0)); then
      v=$(time_us run_viewer)
      t=$(time_us run_pcxtoppm)
    else
      t=$(time_us run_pcxtoppm)
      v=$(time_us run_viewer)
    fi
    viewer_times+=("$v")
    tool_times+=("$t")
    ratios+=("$(awk -v a="$v" -v b="$t" 'BEGIN { printf "%.4f", a / b }')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  printf '%-30s pcxview %6s us, pcxtoppm %6s us, ratio %.2f\n' "$label" \
    "$(median "${viewer_times[@]}")" "$(median "${tool_times[@]}")" "$(median "${ratios[@]}")"
  last_ratio=$(median "${ratios[@]}")
}

script="Esc"
measure "start to first frame"
plain_ratio=$last_ratio
script="shot:first.png Esc"
measure "start to first frame + shot"
shot_ratio=$last_ratio
[[ -s first.png ]] || { echo "the viewer wrote no first frame" >&2; exit 2; }
echo "the shot: $(stat -c %s first.png) bytes"

failed=0
verdict() {
  printf 'medians of %s pairs; target %s: at most %sx: ' "$pairs" "$1" "$3"
  if awk -v r="$2" -v t="$3" 'BEGIN { exit !(r <= t) }'; then echo met; else echo "NOT met"; failed=1; fi
}
verdict "without the shot" "$plain_ratio" "$target_ratio"
verdict "with the shot" "$shot_ratio" "$target_shot_ratio"
exit "$failed"
