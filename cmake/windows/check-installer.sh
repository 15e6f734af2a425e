#!/usr/bin/env bash
# The NSIS installer under wine: a silent install puts pcxview.exe, the sprite,
# the demos and the licences in Program Files with .pcx opened by pcxview; the
# program installed there shows the demo from another folder as the Linux build
# does; the silent uninstall takes the files, the association and its own entry
# away again.
#   check-installer.sh SETUP_EXE LINUX_PCXVIEW ASSET_DIR WINE_PREFIX
set -euo pipefail
setup=$(realpath "$1")
linux=$(realpath "$2")
assets=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wine=(sh "$here/wine-run.sh" "$prefix")
installed="$prefix/drive_c/Program Files/pcxview"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/pcxview.lnk"
fail() { echo "installer under wine: $*" >&2; exit 1; }
. "$here/wait-for.sh"
reg_value() { "${wine[@]}" reg query "$1" /ve 2>/dev/null | tr -d '\r' | awk -F'REG_SZ' 'NF > 1 { sub(/^[ \t]+/, "", $2); print $2 }'; }

"${wine[@]}" "$setup" /S </dev/null >/dev/null 2>&1
files() { [ -f "$installed/pcxview.exe" ] && [ -f "$installed/uninstall.exe" ]; }
wait_for 30 files || fail "nothing was installed in Program Files"
listing=$(cd "$installed" && ls | sort | tr '\n' ' ')
[ "$listing" = "F1_Aide.pcx LGPL-2.1.txt LICENSE.txt README.txt mire.pcx paysage.pcx pcxview.exe plasma.pcx uninstall.exe " ] ||
  fail "Program Files/pcxview holds: $listing"
[ "$(reg_value 'HKLM\Software\Classes\.pcx')" = pcxview.pcx ] || fail ".pcx is not pcxview's"
command=$(reg_value 'HKLM\Software\Classes\pcxview.pcx\shell\open\command')
[ "$command" = '"C:\Program Files\pcxview\pcxview.exe" "%1"' ] || fail "the open command is: $command"
[ -f "$shortcut" ] || fail "no Start menu entry"
echo "installer under wine: installed in Program Files, in the Start menu, .pcx opened by pcxview"

mkdir -p "$work/elsewhere" "$work/linux"
shot=(PCXVIEW_DISPLAY=headless PCXVIEW_TIME=12:34:56.78 "PCXVIEW_SCRIPT=shot:first.png Esc")
(cd "$work/elsewhere" && env -u PCXVIEW_DATA_DIR "${shot[@]}" "${wine[@]}" 'C:\Program Files\pcxview\pcxview.exe' plasma.pcx)
cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$work/linux/"
(cd "$work/linux" && env PCXVIEW_DATA_DIR= "${shot[@]}" "$linux" plasma.pcx)
cmp "$work/elsewhere/first.png" "$work/linux/first.png" || fail "the installed program's first frame differs"
echo "installer under wine: the installed program shows the demo as the Linux build does"

"${wine[@]}" "$installed/uninstall.exe" /S </dev/null >/dev/null 2>&1
gone() { [ ! -e "$installed" ]; }
wait_for 30 gone || fail "the uninstaller left $(ls "$installed" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start menu entry is left"
[ -z "$(reg_value 'HKLM\Software\Classes\.pcx')" ] || fail ".pcx is still pcxview's"
if "${wine[@]}" reg query 'HKLM\Software\Classes\pcxview.pcx' >/dev/null 2>&1; then fail "pcxview's file type is left"; fi
if "${wine[@]}" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\pcxview' >/dev/null 2>&1; then
  fail "the uninstall entry is left"
fi
echo "installer under wine: the uninstaller took the files, the Start menu entry, the association and its own entry away"
