#!/bin/sh
# Builds the libraries of the Windows build for x86-64 mingw-w64, all from Debian:
# SDL2 and libdeflate from their Debian source packages (fetch-sources.sh),
# GoogleTest from /usr/src/googletest (libgtest-dev); zlib is libz-mingw-w64-dev.
#   build-deps.sh WORK_DIR PREFIX
# Static libraries only, so that pcxview.exe needs no DLL beside it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1
prefix=$2
toolchain="$here/mingw-w64-x86_64.cmake"
jobs=${PCXVIEW_DEPS_JOBS:-8}
mkdir -p "$work" "$prefix/include" "$prefix/lib"

sh "$here/fetch-sources.sh" "$work" libdeflate libsdl2

echo "-- Windows dependencies: libdeflate"
make -s -C "$work/src/libdeflate" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
  CFLAGS="-O2" -j"$jobs" libdeflatestatic.lib >/dev/null
cp "$work/src/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$work/src/libdeflate/libdeflate.h" "$prefix/include/"

# Builds and installs a CMake project of its source folder with our toolchain.
cmake_project() {
  name=$1
  source=$2
  shift 2
  echo "-- Windows dependencies: $name"
  cmake -S "$source" -B "$work/build-$name" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/build-$name.log" 2>&1 \
    || { cat "$work/build-$name.log"; exit 1; }
  cmake --build "$work/build-$name" -j"$jobs" >>"$work/build-$name.log" 2>&1 \
    || { tail -n 40 "$work/build-$name.log"; exit 1; }
  cmake --install "$work/build-$name" >>"$work/build-$name.log" 2>&1 \
    || { tail -n 40 "$work/build-$name.log"; exit 1; }
}

cmake_project googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
cmake_project sdl2 "$work/src/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_STATIC_PIC=OFF -DSDL2_DISABLE_SDL2MAIN=OFF
