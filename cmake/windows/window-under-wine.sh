#!/usr/bin/env bash
# The window of pcxview.exe under wine on an Xvfb of its own, driven by xdotool
# (XTEST): it opens at 4:3, F1 shows the help page, Ctrl+F5 saves what it shows
# to the Pictures folder byte for byte as the Linux build's headless shot of the
# same screen, Alt+Enter goes fullscreen and back, and Esc twice ends it with 0;
# started on a missing file, it keeps the report on show until a key, then ends with 2;
# at the prompt, Alt with 1 3 0 on the keypad types é (130 in code page 437).
#   window-under-wine.sh LINUX_PCXVIEW WINDOWS_EXE ASSET_DIR WINE_PREFIX
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
assets=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pictures="$prefix-home"  # where wine-run.sh's home puts the Pictures folder
xvfb=
viewer=
cleanup() {
  [ -n "$viewer" ] && kill "$viewer" 2>/dev/null || true
  sh "$here/wine-run.sh" "$prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window under wine: $*" >&2
  cat "$work/stderr" >&2 2>/dev/null || true
  exit 1
}

. "$here/wait-for.sh"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
# Wine's desktop learns the screen's size when its server starts: one started for
# this display, stopped again at the end so that no later run sees a display gone.
sh "$here/wine-run.sh" "$prefix" --stop

mkdir -p "$work/run" "$work/linux" "$pictures"
rm -f "$pictures"/pcxview-*.png
cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$work/run/"
cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$work/linux/"
(cd "$work/linux" && PCXVIEW_DATA_DIR= PCXVIEW_DISPLAY=headless PCXVIEW_SCRIPT="F1 wait:3 shot:help.png Esc Esc" \
   "$linux" plasma.pcx)

(cd "$work/run" && exec env PCXVIEW_DATA_DIR= PCXVIEW_DISPLAY=window sh "$here/wine-run.sh" "$prefix" "$windows" \
   plasma.pcx </dev/null >"$work/stdout" 2>"$work/stderr") &
viewer=$!

window_shown() { xdotool search --name '^pcxview — plasma.pcx$' >"$work/window" 2>/dev/null; }
wait_for 60 window_shown || fail "no window named after the picture"
id=$(head -n 1 "$work/window")
geometry() { xdotool getwindowgeometry "$id" | awk '/Geometry/ { print $2 }'; }
size=$(geometry)
w=${size%x*}
h=${size#*x}
[ $((w * 3)) = $((h * 4)) ] || fail "the window is $size, not 4:3"
echo "window under wine: opened at ${size} (4:3)"

xdotool windowfocus --sync "$id"
xdotool key F1
# Each Ctrl+F5 saves what is shown under a name of its own; the help page is
# drawn at a refresh to come, so shots are taken until one shows it.
same=
for _ in $(seq 30); do
  rm -f "$pictures"/pcxview-*.png
  xdotool key ctrl+F5
  shot_saved() { ls "$pictures"/pcxview-*.png >/dev/null 2>&1; }
  wait_for 20 shot_saved || fail "Ctrl+F5 saved no screenshot"
  sleep 0.2  # the file is claimed before it is written
  if cmp -s "$pictures"/pcxview-*.png "$work/linux/help.png"; then same=1; break; fi
done
[ -n "$same" ] || fail "no Ctrl+F5 picture of the help page has the headless shot's bytes"
grep -q "screenshot saved to C:/users/" "$work/stderr" || fail "the screenshot was not said to be in the Pictures folder"
echo "window under wine: Ctrl+F5 on the help page saved the headless shot's bytes"
rm -f "$pictures"/pcxview-*.png

xdotool key alt+Return
# The screen as it is then: wine may change the X screen's mode for a fullscreen window.
fullscreen() { [ "$(geometry)" = "$(xdotool getdisplaygeometry | tr ' ' x)" ] && [ "$(geometry)" != "$size" ]; }
wait_for 20 fullscreen || fail "Alt+Enter did not fill the screen ($(geometry) on $(xdotool getdisplaygeometry))"
xdotool key alt+Return
windowed() { [ "$(geometry)" = "$size" ]; }
wait_for 20 windowed || fail "Alt+Enter did not give the window back ($(geometry))"
echo "window under wine: Alt+Enter went fullscreen and back"

ended() { ! kill -0 "$viewer" 2>/dev/null; }
# expect_end CODE WHAT: WHAT ends the program within 30 s, with CODE.
expect_end() {
  wait_for 30 ended || fail "$2 did not end the program"
  local code=0
  wait "$viewer" || code=$?
  viewer=
  [ "$code" = "$1" ] || fail "$2 ended the program with $code, not $1"
}
xdotool key Escape
wait_for 2 ended && fail "the first Esc, on the help page, ended the program"
xdotool key Escape
expect_end 0 "Esc on the picture"
echo "window under wine: Esc on the picture ended it with 0"

# A report stays until a key: the process lives on with the report on standard
# error, and a key ends it with the program's code.
(cd "$work/run" && exec env PCXVIEW_DATA_DIR= PCXVIEW_DISPLAY=window sh "$here/wine-run.sh" "$prefix" "$windows" \
   missing.pcx </dev/null >"$work/stdout" 2>"$work/stderr") &
viewer=$!
report_shown() { grep -q "Fichier introuvable" "$work/stderr" && xdotool search --name '^pcxview' >"$work/window" 2>/dev/null; }
wait_for 60 report_shown || fail "no window with the report of a missing file"
wait_for 2 ended && fail "the window did not keep the report until a key"
id=$(head -n 1 "$work/window")
xdotool windowfocus --sync "$id"
xdotool key space
expect_end 2 "a key after the report of a missing file"
echo "window under wine: a missing file's report stayed until a key, then exit 2"

# The prompt in the window: a name typed with an Alt+keypad code.
(cd "$work/run" && exec env PCXVIEW_DATA_DIR= PCXVIEW_DISPLAY=window sh "$here/wine-run.sh" "$prefix" "$windows" \
   </dev/null >"$work/stdout" 2>"$work/stderr") &
viewer=$!
prompt_shown() { xdotool search --name '^pcxview' >"$work/window" 2>/dev/null; }
wait_for 60 prompt_shown || fail "no window for the prompt"
id=$(head -n 1 "$work/window")
xdotool windowfocus --sync "$id"
xdotool type t
xdotool keydown Alt_L key KP_1 KP_3 KP_0 keyup Alt_L
xdotool type t
xdotool key Return
typed_report() { grep -q "(fichier:'tét.pcx')" "$work/stderr"; }
wait_for 30 typed_report || fail "the name typed with Alt+130 was not tét.pcx"
xdotool key space
expect_end 2 "a key after the report of the name typed at the prompt"
echo "window under wine: t, Alt+130 on the keypad, t at the prompt opened tét.pcx (missing: exit 2)"
