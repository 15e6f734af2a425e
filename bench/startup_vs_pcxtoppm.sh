#!/usr/bin/env bash
# Start-up cost of the viewer: the whole process from start to its first frame on the
# headless front end (a shot of that frame, then Esc), beside Netpbm's pcxtoppm
# decoding the same picture. Prints both means and their ratio; the target is at
# most 3x. Exits 1 when the ratio is over the target.
#
# Usage: bench/startup_vs_pcxtoppm.sh [build-dir] [runs]
#   build-dir  a configured and built tree (default build/release); it needs
#              pcxview and the pictures of the pcxview_assets target
#   runs       runs of each command (default 100)
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
runs=${2:-100}
target_ratio=3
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
  PCXVIEW_DISPLAY=headless PCXVIEW_SCRIPT="shot:first.png Esc" "$viewer" "$picture" >/dev/null 2>&1
}
run_pcxtoppm() {
  pcxtoppm "$picture" >/dev/null 2>&1
}

# Mean wall time of one run, in microseconds, after one run to warm the caches.
mean_us() {
  "$1"
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$1"; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

run_viewer
[[ -s first.png ]] || { echo "the viewer wrote no first frame" >&2; exit 2; }

viewer_us=$(mean_us run_viewer)
pcxtoppm_us=$(mean_us run_pcxtoppm)
ratio=$(awk -v a="$viewer_us" -v b="$pcxtoppm_us" 'BEGIN { printf "%.2f", a / b }')

printf '%-34s %8s us\n' "pcxview, start to first frame" "$viewer_us"
printf '%-34s %8s us\n' "pcxtoppm, same picture" "$pcxtoppm_us"
printf '%-34s %8sx (target: at most %sx, %s runs each)\n' "ratio" "$ratio" "$target_ratio" "$runs"
awk -v r="$ratio" -v t="$target_ratio" 'BEGIN { exit !(r <= t) }' || { echo "over target" >&2; exit 1; }
