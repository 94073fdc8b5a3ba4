#!/usr/bin/env bash
# Cross-builds MariaDB Connector/C (the libmariadb folder of Debian's mariadb source) for Windows
# x86_64 into PREFIX: libmariadb.dll with TLS through Windows' own Schannel and every
# authentication plugin built in, so no plugin DLL is ever looked for (the plugin folder compiled
# into the library is never used).
#
#   scripts/windows/build-connector-c.sh SOURCE PREFIX JOBS
#
# scripts/windows.sh calls this and keys its cache on this file, its patches and the toolchain.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
src=$1/libmariadb
prefix=$2
jobs=$3

for p in "$here"/patches/connector-c-*.patch; do
  [ -f "$p" ] || continue
  patch -d "$src" -p1 --forward --batch <"$p" >/dev/null
done

build="$src/../connector-c-build"
rm -rf "$build"
plugins=()
for plugin in DIALOG CLIENT_ED25519 CACHING_SHA2_PASSWORD SHA256_PASSWORD AUTH_GSSAPI_CLIENT \
              MYSQL_CLEAR_PASSWORD MYSQL_OLD_PASSWORD PVIO_NPIPE PVIO_SHMEM; do
  plugins+=("-DCLIENT_PLUGIN_$plugin=STATIC")
done
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=OFF \
  -DCLIENT_PLUGIN_REMOTE_IO=OFF -DCLIENT_PLUGIN_ZSTD=OFF \
  "${plugins[@]}"
cmake --build "$build" -j "$jobs"
cmake --install "$build" >/dev/null
cp "$src/COPYING.LIB" "$prefix/"
rm -rf "$build"
