#!/usr/bin/env bash
# CPU time of the window front end under a private Xvfb, beside a bare SDL program
# of ours (sdl_baseline) that shows a 320x200 streaming texture at the same rate
# in a window of the same size. Prints the ratios and the CPU share on the help
# page and at the prompt.
#   bench/window_cpu.sh [build directory] [seconds]     (default: build/release, 10)
# Targets: animation <= 1.1 x the baseline; help page and prompt <= 1% of one core.
# Xvfb has no GPU, so pcxview scales on the CPU there; its renderer path (what a
# GPU gets) is measured too, with PCXVIEW_SCALING=renderer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-10}
warmup=1
pcxview=$build/pcxview
baseline=$build/bench/sdl_baseline
assets=$build/assets
for f in "$pcxview" "$baseline" "$assets/plasma.pcx" "$assets/F1_Aide.pcx"; do
  [ -e "$f" ] || { echo "window_cpu.sh: $f is missing (build pcxview, sdl_baseline and the assets)" >&2; exit 2; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_cpu.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$assets"/*.pcx "$work"/

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY PCXVIEW_DISPLAY

tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs "$@" in the work directory; after the warm-up and `prepare` (a command
# given the pid), measures the process's CPU share of one core over $seconds.
measure() {
  local prepare=$1
  shift
  (cd "$work" && exec "$@" >/dev/null 2>&1) &
  local pid=$!
  sleep "$warmup"
  $prepare "$pid"
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v t="$((after - before))" -v hz="$tick" -v s="$seconds" 'BEGIN { printf "%.4f", t / hz / s }'
}

nothing() { :; }
show_help() {
  xdotool search --sync --name '^pcxview$' windowfocus --sync key F1 >/dev/null 2>&1
  sleep 0.5
}
share() { awk -v v="$1" 'BEGIN { printf "%6.1f%%", 100 * v }'; }

frames=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print s + w + 5 }')
animation=$(measure nothing "$pcxview" plasma.pcx)
renderer=$(measure nothing env PCXVIEW_SCALING=renderer "$pcxview" plasma.pcx)
bare=$(measure nothing "$baseline" "$frames" 70)
help=$(measure show_help "$pcxview" plasma.pcx)
prompt=$(measure nothing "$pcxview")

echo "CPU share of one core over ${seconds} s under Xvfb, 70 frames a second:"
echo "  pcxview animating plasma.pcx               $(share "$animation")"
echo "  the same through its renderer path         $(share "$renderer")"
echo "  sdl_baseline (320x200 streaming texture)   $(share "$bare")"
awk -v a="$animation" -v r="$renderer" -v b="$bare" 'BEGIN {
  printf "ratio pcxview / sdl_baseline:             %.2f (target <= 1.10)\n", a / b
  printf "ratio renderer path / sdl_baseline:       %.2f\n", r / b
}'
echo "help page: $(share "$help") of one core (target <= 1%)"
echo "prompt:    $(share "$prompt") of one core (target <= 1%)"
