#!/bin/sh
# Runs a program of the Windows build under wine, as the build's emulator:
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARGUMENT...]
# The wine prefix lives in the build folder (PREFIX_DIR), never in the home
# folder. It is made once, and one wine server is kept running for it, so that a
# program starts in a twentieth of a second instead of seconds; both are started
# with their output (and the lock taken while they start) detached, as wine's
# background processes would otherwise hold the pipes of whoever started them
# (ctest would wait on them for ever).
# `wine-run.sh PREFIX_DIR --stop` ends that server.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
# Wine links the user's Desktop, Documents and Pictures to folders of HOME: a home
# of its own in the build folder keeps the real one out of reach.
export HOME="$prefix-home"
unset XDG_CONFIG_HOME XDG_PICTURES_DIR XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR
export WINEDEBUG=-all
# No Mono or Gecko to install: nothing here is .NET or shows a web page.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = --stop ]; then
  if [ -d "$prefix" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  exit 0
fi
mkdir -p "$prefix" "$HOME"
# Whether the prefix's server runs: its socket lies in a folder named by wine's
# own rule after the prefix's device and inode, under the temporary folder.
server_running() {
  server=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  for socket in "${TMPDIR:-/tmp}"/.wine-"$(id -u)"/"$server"/socket "${TMPDIR:-/tmp}"/wine-*/"$server"/socket; do
    [ -S "$socket" ] && return 0
  done
  return 1
}
(
  flock 9
  if [ ! -f "$prefix/.pcxview-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.pcxview-ready"
  fi
  if ! server_running; then
    # -p keeps the server after its last client; the prefix's services, started
    # here, stay with it.
    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
exec wine "$@"
