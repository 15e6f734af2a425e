#!/usr/bin/env bash
# CPU and memory of the window front end under a private Xvfb, against a bare SDL
# program of ours (sdl_baseline) that does the same work the same way in a window
# of the same size at the same rate (70 frames a second):
#   surface path   (what pcxview picks without a GPU, as on Xvfb): pcxview against
#                  "sdl_baseline surface", CPU scaling straight into the window surface;
#   renderer path  (what pcxview picks with a GPU; here forced with
#                  PCXVIEW_SCALING=renderer, llvmpipe under Xvfb): against
#                  "sdl_baseline renderer", the same two texture stages.
# The runs are interleaved round by round and each round gives paired ratios;
# the medians are printed with the range. Memory is the resident set and the
# thread count at the end of each run. Then the CPU share on the help page and at
# the prompt.
#   bench/window_cpu.sh [build directory] [seconds per run] [rounds]
#       (default: build/release, 4, 5)
# Targets: CPU at most 1.1 x the yardstick on both paths; memory of the surface
# path at most 1.5 x the bare surface program's; help page and prompt <= 1% of one core.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-4}
rounds=${3:-5}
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
unset WAYLAND_DISPLAY PCXVIEW_DISPLAY PCXVIEW_SCALING SDL_VIDEODRIVER

tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

# Runs "$@" in the work directory; after the warm-up and `prepare` (a command
# given the pid), measures the process's CPU share of one core over $seconds.
# Prints "share rss_kib threads".
measure() {
  local prepare=$1
  shift
  (cd "$work" && exec "$@" >/dev/null 2>&1) &
  local pid=$!
  sleep "$warmup"
  $prepare "$pid"
  local before after rss threads
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  rss=$(status_field "$pid" VmRSS)
  threads=$(status_field "$pid" Threads)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v t="$((after - before))" -v hz="$tick" -v s="$seconds" -v r="$rss" -v n="$threads" \
    'BEGIN { printf "%.4f %d %d\n", t / hz / s, r, n }'
}

nothing() { :; }
# The title names the picture once it shows: "pcxview — plasma.pcx".
show_help() {
  timeout 10 xdotool search --sync --name '^pcxview( |$)' windowfocus --sync key F1 >/dev/null 2>&1 ||
    { echo "window_cpu.sh: no pcxview window took F1" >&2; return 1; }
  sleep 0.5
}
share() { awk -v v="$1" 'BEGIN { printf "%5.1f%%", 100 * v }'; }

frames=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print s + w + 5 }')
: >"$work/ratios"
echo "Under Xvfb, 70 frames a second, ${seconds} s a run, ${rounds} rounds (CPU share of one core; resident set; threads):"
for round in $(seq "$rounds"); do
  read -r ps prss pthr < <(measure nothing "$pcxview" plasma.pcx)
  read -r bs brss bthr < <(measure nothing "$baseline" surface "$frames" 70)
  read -r pr prrss prthr < <(measure nothing env PCXVIEW_SCALING=renderer "$pcxview" plasma.pcx)
  read -r br brrss brthr < <(measure nothing "$baseline" renderer "$frames" 70)
  printf "  round %d: surface pcxview %s %6d KiB %2d thr | bare %s %6d KiB %2d thr;" \
    "$round" "$(share "$ps")" "$prss" "$pthr" "$(share "$bs")" "$brss" "$bthr"
  printf "  renderer pcxview %s %6d KiB | bare %s %6d KiB\n" "$(share "$pr")" "$prrss" "$(share "$br")" "$brrss"
  awk -v a="$ps" -v b="$bs" -v c="$pr" -v d="$br" -v m="$prss" -v n="$brss" \
    'BEGIN { printf "%.4f %.4f %.4f\n", a / b, c / d, m / n }' >>"$work/ratios"
done

summary() {  # column label target
  sort -n -k"$1" "$work/ratios" | awk -v k="$1" -v label="$2" -v target="$3" '
    { v[NR] = $k }
    END { printf "%-44s median %.2f (range %.2f-%.2f; target <= %s)\n", label, v[int((NR + 1) / 2)], v[1], v[NR], target }'
}
echo "paired ratios, pcxview / its yardstick, per round:"
summary 1 "CPU, surface path / bare surface program" 1.10
summary 2 "CPU, renderer path / bare renderer program" 1.10
summary 3 "memory, surface path / bare surface program" 1.50

read -r help _ < <(measure show_help "$pcxview" plasma.pcx)
read -r prompt _ < <(measure nothing "$pcxview")
echo "help page: $(share "$help") of one core (target <= 1%)"
echo "prompt:    $(share "$prompt") of one core (target <= 1%)"
