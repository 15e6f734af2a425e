#!/usr/bin/env bash
# What the terminal front end costs while the picture bounces: the bytes written
# per refresh and pcxview's share of one core, at 80x25 and 200x60 cells, in true
# colour and in 256 colours, for the smooth plasma (every cell changes at every
# step) and the test card (flat areas, sharp edges).
#   bench/terminal_cost.sh [build directory] [seconds]     (default: build/release, 5)
# Targets: under 40 KB per refresh at 200x60, under 5% of a core.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-5}
cost=$build/bench/terminal_cost
for f in "$build/pcxview" "$cost" "$build/assets/plasma.pcx" "$build/assets/mire.pcx" "$build/assets/F1_Aide.pcx"; do
  [ -e "$f" ] || { echo "terminal_cost.sh: $f is missing (build the release preset)" >&2; exit 2; }
done

worst_kb=0
worst_cpu=0
for picture in plasma mire; do
  echo "$picture.pcx"
  for size in "80 25" "200 60"; do
    for depth in truecolor 256; do
      # shellcheck disable=SC2086
      line=$("$cost" "$build/pcxview" "$build/assets/$picture.pcx" $size "$seconds" "$depth")
      echo "  $line"
      if [ "$size" = "200 60" ]; then
        kb=$(sed -E 's/.*\(largest +([0-9.]+)\).*/\1/' <<<"$line")
        worst_kb=$(awk -v a="$worst_kb" -v b="$kb" 'BEGIN { print (b > a) ? b : a }')
      fi
      cpu=$(sed -E 's/.*cpu +([0-9.]+)%.*/\1/' <<<"$line")
      worst_cpu=$(awk -v a="$worst_cpu" -v b="$cpu" 'BEGIN { print (b > a) ? b : a }')
    done
  done
done
echo "largest refresh at 200x60: $worst_kb KB (target under 40)"
echo "most CPU: $worst_cpu% of a core (target under 5)"
