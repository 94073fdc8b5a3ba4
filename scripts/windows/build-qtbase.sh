#!/usr/bin/env bash
# Cross-builds Debian's qt6-base source for Windows x86_64 into PREFIX: Core, Gui, Widgets, Network,
# the windows platform plugin and the windowsvista style, as optimised DLLs. The moc, rcc and uic of
# the build machine's own Qt (the same version) serve the build through QT_HOST_PATH.
#
#   scripts/windows/build-qtbase.sh SOURCE PREFIX JOBS
#
# SOURCE is the unpacked source (dpkg-source -x, Debian's patches applied); it is patched here.
# scripts/windows.sh calls this and keys its cache on this file, the patches and the toolchain.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
src=$1
prefix=$2
jobs=$3

for p in "$here"/patches/qtbase-*.patch; do
  patch -d "$src" -p1 --forward --batch <"$p" >/dev/null
done

build="$src/../qtbase-build"
rm -rf "$build"
# Only what the program uses is built; everything a DLL would need from outside comes from Qt's own
# copies (zlib, libpng, PCRE2, HarfBuzz, FreeType, double-conversion), so the DLLs need nothing else.
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
  -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF \
  -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
  -DFEATURE_direct2d=ON
cmake --build "$build" -j "$jobs"
cmake --install "$build" >/dev/null
rm -rf "$build"
