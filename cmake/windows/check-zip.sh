#!/usr/bin/env bash
# The zip as a user gets it: unpacked into an empty folder and started from
# another folder, pcxview.exe finds the demo and the help sprite beside itself
# and shows the same first frame as the Linux build; nothing else is in the zip.
#   check-zip.sh ZIP LINUX_PCXVIEW ASSET_DIR WINE_PREFIX
set -euo pipefail
zip=$(realpath "$1")
linux=$(realpath "$2")
assets=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/unpacked" "$work/elsewhere" "$work/linux"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
folder=$(ls "$work/unpacked")
listing=$(cd "$work/unpacked/$folder" && ls | sort | tr '\n' ' ')
expected="F1_Aide.pcx LGPL-2.1.txt LICENSE.txt README.txt mire.pcx paysage.pcx pcxview.exe plasma.pcx "
[ "$listing" = "$expected" ] || { echo "the zip holds: $listing" >&2; exit 1; }
grep -q "LGPL" "$work/unpacked/$folder/LICENSE.txt" || { echo "LICENSE.txt lacks the fonts' notice" >&2; exit 1; }
shot=(PCXVIEW_DISPLAY=headless PCXVIEW_TIME=12:34:56.78 "PCXVIEW_SCRIPT=shot:first.png Esc")
(cd "$work/elsewhere" && env -u PCXVIEW_DATA_DIR "${shot[@]}" \
   sh "$here/wine-run.sh" "$prefix" "$work/unpacked/$folder/pcxview.exe" plasma.pcx)
cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$work/linux/"
(cd "$work/linux" && env PCXVIEW_DATA_DIR= "${shot[@]}" "$linux" plasma.pcx)
cmp "$work/elsewhere/first.png" "$work/linux/first.png"
help=$(cd "$work/elsewhere" && env -u PCXVIEW_DATA_DIR sh "$here/wine-run.sh" "$prefix" \
   "$work/unpacked/$folder/pcxview.exe" --help)
echo "$help" | grep -q "/$folder" || { echo "--help does not name the folder beside pcxview.exe:" >&2; echo "$help" >&2; exit 1; }
echo "the zip, unpacked anywhere and run from another folder, shows the demo as the Linux build does"
