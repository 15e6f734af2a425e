#!/bin/sh
# Fetches the Debian source packages the Windows build cross-compiles (SDL2 and
# libdeflate), through apt's own configuration of this machine: the archive it
# already installs from gives the sources too. apt reads a source list of ours and
# keeps its lists in the build folder, so /etc/apt and /var/lib/apt stay as they are.
#   fetch-sources.sh WORK_DIR PACKAGE...
# Each PACKAGE is unpacked as WORK_DIR/src/PACKAGE (a link to its versioned folder).
set -eu
work=$1
shift
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
. /etc/os-release
suite=${VERSION_CODENAME:?}

# The archives of the main suite, from the one-line and the deb822 lists alike.
list="$work/apt/sources.list"
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '$1 == "deb" {
      opts = ""; i = 2
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
      if ($(i + 1) == suite) print "deb-src" opts, $i, suite, "main"
    }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no")
          for (n = split(uris, u, " "); n > 0; n--)
            print "deb-src" (key != "" ? " [signed-by=" key "]" : ""), u[n], suite, "main"
        types = suites = uris = key = enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      { field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ /, "") }
      field == "types" { types = $0 } field == "suites" { suites = $0 }
      field == "uris" { uris = $0 } field == "signed-by" { key = $0 } field == "enabled" { enabled = $0 }
      END { flush() }' "$f"
  done
} | sort -u > "$list"
if [ ! -s "$list" ]; then
  echo "fetch-sources.sh: no Debian archive for $suite in apt's lists" >&2
  exit 1
fi

apt_private() {
  apt-get -q -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" \
    -o Debug::NoLocking=true "$@"
}
apt_private update >/dev/null
cd "$work/src"
for package in "$@"; do
  rm -rf "$package" "$package"-[0-9]*
  apt_private source --only-source "$package" >/dev/null 2>&1 || apt_private source --only-source "$package"
  ln -s "$(ls -d "$package"-[0-9]* | head -n 1)" "$package"
done
