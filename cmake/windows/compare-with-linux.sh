#!/usr/bin/env bash
# Checks that the pictures the Windows build made (its tool run under wine) are
# the Linux build's byte for byte, then runs one table of headless scenarios with
# the Linux build's pcxview and with
# pcxview.exe under wine, each in a fresh folder of its own, and fails unless
# both leave the same files (shots byte for byte), print the same standard error
# and standard output and end with the same exit code.
#   compare-with-linux.sh LINUX_PCXVIEW WINDOWS_EXE ASSET_DIR WINE_PREFIX
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
assets=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | arguments (a bash word list) | PCXVIEW_SCRIPT [| Windows's own exit code | its standard error]
# The last two fields are for what Windows cannot do as Linux does (a file named
# like a DOS device cannot be made there); the Linux run must then end with 0.
scenarios=(
  "first frame|plasma.pcx|shot:first.png Esc"
  "help page|plasma.pcx|F1 wait:3 shot:help.png Esc Esc"
  "Space|plasma.pcx|wait:30 Space wait:30 shot:space.png Esc"
  "prompt typed and edited||type:plasmx Backspace type:a Left Left Del Home shot:prompt.png Esc"
  "a name typed at the prompt||type:plasma Enter wait:5 shot:typed.png Esc"
  "a missing file|missing.pcx|"
  "a missing folder|nowhere/plasma.pcx|"
  "a refused picture|bad.pcx|"
  "a folder named as the picture|folder|"
  "a name with an accent|café|shot:accent.png Esc"
  "a name with oe|cœur|shot:oe.png Esc"
  "a name in another case|PLASMA.PCX|shot:case.png Esc"
  "a path with backslashes|sub\\\\inner|shot:inner.png Esc"
  "a DOS device name|nul|"
  "a DOS device name with an extension|CON.pcx|"
  "a DOS device at the prompt||type:aux Enter wait:5 shot:aux.png Esc"
  "a shot named like a device|plasma.pcx|shot:nul.png Esc|70|pcxview: cannot write nul.png: Permission denied"
  "an unknown option|--frobnicate|"
  "the version|--version|"
  "a heap too small|plasma.pcx|Esc"
)

prepare() {
  mkdir -p "$1/sub" "$1/folder.pcx"
  cp "$assets/F1_Aide.pcx" "$assets/plasma.pcx" "$1/"
  cp "$assets/plasma.pcx" "$1/café.pcx"
  cp "$assets/plasma.pcx" "$1/cœur.pcx"
  cp "$assets/mire.pcx" "$1/sub/inner.pcx"
  printf 'not a picture at all' > "$1/bad.pcx"
}

run() {  # host folder arguments script [heap]
  local host=$1 dir=$2 script=$4 heap=${5:-}
  local -a args=()
  eval "args=($3)"
  local -a program=("$linux")
  [ "$host" = windows ] && program=(sh "$here/wine-run.sh" "$prefix" "$windows")
  (cd "$dir" && env PCXVIEW_DISPLAY=headless PCXVIEW_TIME=12:34:56.78 PCXVIEW_DATA_DIR=/nonexistent \
      ${heap:+PCXVIEW_HEAP_BYTES=$heap} PCXVIEW_SCRIPT="$script" "${program[@]}" "${args[@]}" \
      </dev/null >"$dir.stdout" 2>"$dir.stderr"; echo $? >"$dir.code") || true
}

failed=0
n=0
for picture in F1_Aide.pcx plasma.pcx paysage.pcx mire.pcx; do
  n=$((n + 1))
  if cmp -s "$assets/$picture" "$(dirname "$linux")/assets/$picture"; then
    echo "same on Windows: the tool's $picture"
  else
    echo "DIFFERENT on Windows: the tool's $picture"
    failed=$((failed + 1))
  fi
done
for row in "${scenarios[@]}"; do
  IFS='|' read -r name arguments script windows_code windows_stderr <<<"$row"
  n=$((n + 1))
  heap=
  [ "$name" = "a heap too small" ] && heap=1000
  for host in linux windows; do
    prepare "$work/$n-$host"
    run "$host" "$work/$n-$host" "$arguments" "$script" "$heap"
  done
  a=$work/$n-linux
  b=$work/$n-windows
  if [ -n "$windows_code" ]; then
    if [ "$(cat "$a.code")" = 0 ] && [ "$(cat "$b.code")" = "$windows_code" ] &&
       [ "$(cat "$b.stderr")" = "$windows_stderr" ]; then
      echo "as chosen for Windows: $name (exit $windows_code: $windows_stderr)"
    else
      echo "NOT as chosen for Windows: $name"
      cat "$b.stderr"
      echo "exit codes: linux $(cat "$a.code"), windows $(cat "$b.code")"
      failed=$((failed + 1))
    fi
  elif diff -r "$a" "$b" >/dev/null && cmp -s "$a.stdout" "$b.stdout" && cmp -s "$a.stderr" "$b.stderr" &&
     cmp -s "$a.code" "$b.code"; then
    echo "same on Windows: $name (exit $(cat "$a.code"))"
  else
    echo "DIFFERENT on Windows: $name"
    diff -r "$a" "$b" || true
    diff "$a.stdout" "$b.stdout" || true
    diff "$a.stderr" "$b.stderr" || true
    echo "exit codes: linux $(cat "$a.code"), windows $(cat "$b.code")"
    failed=$((failed + 1))
  fi
done
echo "headless scenarios under wine: $((n - failed)) passed, $failed failed"
[ "$failed" = 0 ]
