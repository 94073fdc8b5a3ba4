#!/usr/bin/env bash
# Cross-builds SQLite (Debian's sqlite3 source) for Windows x86_64 into PREFIX: bin/sqlite3.dll,
# lib/libsqlite3.dll.a and include/sqlite3.h. The source's own build makes the amalgamation
# (sqlite3.c, one file of the whole library) on the build machine, with tclsh; the cross compiler
# then builds the DLL from it, safe to use from several threads (the history window reads on a
# thread of its own).
#
#   scripts/windows/build-sqlite3.sh SOURCE PREFIX JOBS
#
# scripts/windows.sh calls this and keys its cache on this file, its patches and the toolchain.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$1
prefix=$2
jobs=$3

for p in "$here"/patches/sqlite3-*.patch; do
  [ -f "$p" ] || continue
  patch -d "$src" -p1 --forward --batch <"$p" >/dev/null
done

build="$src/../sqlite3-build"
rm -rf "$build"
mkdir -p "$build"
(cd "$build" && "$src/configure" --disable-tcl && make -j "$jobs" sqlite3.c)

mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
x86_64-w64-mingw32-gcc-posix -O2 -shared -o "$prefix/bin/sqlite3.dll" "$build/sqlite3.c" \
  '-DSQLITE_API=__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/sqlite3.dll"
cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$prefix/include/"
rm -rf "$build"
