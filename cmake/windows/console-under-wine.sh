#!/usr/bin/env bash
# The terminal front end of pcxview.exe in wine's console, in a tmux pane: the
# keys go through the console's input records to the key decoder (F1 shows the
# help page, so the first Esc does not end the program, the second does, with 0),
# and a report is left on the console after the end with its exit code (2).
#   console-under-wine.sh WINDOWS_EXE ASSET_DIR WINE_PREFIX
set -euo pipefail
windows=$(realpath "$1")
assets=$(realpath "$2")
prefix=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
runs=0
socket=
cleanup() {
  [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$work/"

fail() {
  echo "console under wine: $*" >&2
  tmux -L "$socket" capture-pane -p -t run 2>/dev/null | grep -v '^ *$' | tail -n 12 >&2 || true
  exit 1
}
. "$here/wait-for.sh"
# Wrapped lines joined: what wine leaves at the end of the console's last line
# may push the exit code's line past its edge.
pane() { tmux -L "$socket" capture-pane -p -J -t run; }
ended() { pane | grep -q 'EXIT=[0-9]'; }
exit_code() { pane | grep -o 'EXIT=[0-9]*' | tail -n 1 | cut -d= -f2; }
start() {  # arguments...: each run in a tmux server of its own
  [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  socket="pcxview-wine-$$-$runs"
  tmux -L "$socket" new-session -d -s run -x 100 -y 30 -c "$work" \
    "env -u DISPLAY -u WAYLAND_DISPLAY PCXVIEW_DATA_DIR= PCXVIEW_DISPLAY=terminal sh '$here/wine-run.sh' '$prefix' '$windows' $*; echo EXIT=\$?; sleep 600"
}

start plasma.pcx
shown() { pane | grep -q '[▀▄]'; }
wait_for 60 shown || fail "no picture in the console"
tmux -L "$socket" send-keys -t run F1
tmux -L "$socket" send-keys -t run Escape
wait_for 3 ended && fail "the Esc after F1 ended the program: F1 did not reach it"
tmux -L "$socket" send-keys -t run Escape
wait_for 30 ended || fail "Esc on the picture did not end the program"
[ "$(exit_code)" = 0 ] || fail "the program ended with $(exit_code), not 0"
echo "console under wine: F1, Esc on the help page and Esc on the picture, exit 0"

start missing.pcx
wait_for 60 ended || fail "a missing file did not end the program"
[ "$(exit_code)" = 2 ] || fail "a missing file ended with $(exit_code), not 2"
pane | grep -q '└> Fichier introuvable\.' || fail "the report was not left on the console"
echo "console under wine: a missing file left its report on the console, exit 2"
