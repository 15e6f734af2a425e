#!/usr/bin/env bash
# What the terminal front end costs while the picture bounces, in each mode: half
# blocks in true colour and in 256 colours, sixel and kitty pixels, at 80x25 and
# 200x60 cells, for the smooth plasma (every cell changes at every step) and the
# test card (flat areas, sharp edges).
#  1. On a pseudo-terminal that only counts and discards (terminal_cost): the
#     bytes of each refresh, the refreshes a second and pcxview's own CPU.
#  2. In real terminal emulators, where the emulator's CPU counts too: xterm on
#     Xvfb (half blocks; sixel under -ti vt340), kitty on Xvfb (software OpenGL)
#     and a tmux server; pcxview's
#     bytes and write calls a second from /proc, and each process's share of a core.
#   bench/terminal_cost.sh [build directory] [seconds]     (default: build/release, 5)
# Targets: smooth (35 refreshes a second) and, in pixel modes, under 10% of a core.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-5}
cost=$build/bench/terminal_cost
viewer=$build/pcxview
assets=$build/assets
for f in "$viewer" "$cost" "$assets/plasma.pcx" "$assets/mire.pcx" "$assets/F1_Aide.pcx"; do
  [ -e "$f" ] || { echo "terminal_cost.sh: $f is missing (build the release preset)" >&2; exit 2; }
done
ticks=$(getconf CLK_TCK)

echo "1. pcxview alone, on a counting pseudo-terminal"
for picture in plasma mire; do
  echo "$picture.pcx"
  for size in "80 25" "200 60"; do
    for mode in truecolor 256 sixel kitty; do
      # shellcheck disable=SC2086
      echo "  $("$cost" "$viewer" "$assets/$picture.pcx" $size "$seconds" "$mode")"
    done
  done
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
io_field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/io" 2>/dev/null || echo 0; }

# Measures pcxview ($1) and the emulator ($2) for $seconds after a warm-up.
measure() {
  local viewer_pid=$1 emulator_pid=$2 label=$3
  sleep 1.5
  local v0 e0 w0 c0 v1 e1 w1 c1
  v0=$(cpu_ticks "$viewer_pid"); e0=$(cpu_ticks "$emulator_pid")
  w0=$(io_field "$viewer_pid" wchar); c0=$(io_field "$viewer_pid" syscw)
  sleep "$seconds"
  v1=$(cpu_ticks "$viewer_pid"); e1=$(cpu_ticks "$emulator_pid")
  w1=$(io_field "$viewer_pid" wchar); c1=$(io_field "$viewer_pid" syscw)
  awk -v l="$label" -v v=$((v1 - v0)) -v e=$((e1 - e0)) -v w=$((w1 - w0)) -v c=$((c1 - c0)) -v s="$seconds" -v t="$ticks" \
    'BEGIN { printf "  %-28s %7.1f KB/s  %5.1f writes/s  pcxview %5.1f%%  emulator %5.1f%%  together %5.1f%%\n",
             l, w / 1024 / s, c / s, 100 * v / t / s, 100 * e / t / s, 100 * (v + e) / t / s }'
}

child_of() {
  local pid=""
  for _ in $(seq 50); do
    pid=$(pgrep -P "$1" -x pcxview || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  echo "$pid"
}

echo "2. pcxview and the terminal emulator together (mire.pcx)"
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if command -v Xvfb >/dev/null && command -v xterm >/dev/null; then
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(head -n1 "$work/display")
  for size in "80 25" "200 60"; do
    set -- $size
    for mode in blocks sixel; do
      options=()
      [ "$mode" = sixel ] && options=(-ti vt340 -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*maxGraphicSize: 2000x2000')
      font=10; [ "$1" -gt 120 ] && font=6
      (cd "$assets" && DISPLAY=$display exec xterm -b 0 -fa Mono -fs $font -geometry "${1}x${2}" "${options[@]}" \
        -e env PCXVIEW_DISPLAY=terminal COLORTERM=truecolor PCXVIEW_TERMINAL_GRAPHICS=$mode "$viewer" mire.pcx) &
      xterm_pid=$!
      pid=$(child_of "$xterm_pid")
      [ -n "$pid" ] && measure "$pid" "$xterm_pid" "xterm ${1}x${2} $mode"
      kill "$xterm_pid" 2>/dev/null || true
      wait "$xterm_pid" 2>/dev/null || true
    done
    if command -v kitty >/dev/null; then
      (cd "$assets" && DISPLAY=$display exec kitty -o remember_window_size=no -o "initial_window_width=${1}c" \
        -o "initial_window_height=${2}c" -o font_size=$font \
        env PCXVIEW_DISPLAY=terminal "$viewer" mire.pcx >/dev/null 2>&1) &
      kitty_pid=$!
      pid=$(child_of "$kitty_pid")
      [ -n "$pid" ] && measure "$pid" "$kitty_pid" "kitty ${1}x${2} kitty"
      kill "$kitty_pid" 2>/dev/null || true
      wait "$kitty_pid" 2>/dev/null || true
    fi
  done
else
  echo "  (Xvfb or xterm missing: no xterm figures)"
fi
if command -v tmux >/dev/null; then
  for size in "80 25" "200 60"; do
    set -- $size
    socket=$work/tmux-$1.sock
    tmux -S "$socket" -f /dev/null new-session -d -x "$1" -y "$2" \
      "cd '$assets' && env PCXVIEW_DISPLAY=terminal COLORTERM=truecolor '$viewer' mire.pcx"
    server=$(tmux -S "$socket" display-message -p '#{pid}')
    pid=$(tmux -S "$socket" display-message -p '#{pane_pid}')
    sleep 0.3
    viewer_pid=$(pgrep -P "$pid" -x pcxview || echo "$pid")
    measure "$viewer_pid" "$server" "tmux ${1}x${2} blocks"
    tmux -S "$socket" kill-server
  done
fi
