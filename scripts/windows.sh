#!/usr/bin/env bash
# Tavrino for Windows x86_64, cross-built on Debian: the program, a zip and an installer.
#
#   scripts/windows.sh          build build-windows/tavrino-<version>-windows.zip and -setup.exe
#   scripts/windows.sh --test   the same, then the Windows tests under wine
#
# Installs the cross compiler, NSIS and wine with apt; fetches Debian's qt6-base, mariadb and sqlite3
# sources with apt-get source through a private apt state (the machine's own package lists are
# never changed) and cross-builds Qt, Connector/C and SQLite once into a cache that later runs
# reuse:
# $TAVRINO_WINDOWS_CACHE, by default ~/.cache/tavrino-windows. Each build is keyed by the source's
# version, its build script, its patches and the toolchain file, so a change of any rebuilds it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
here="$root/scripts/windows"
run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *) echo "usage: scripts/windows.sh [--test]" >&2; exit 2 ;;
esac

cache=${TAVRINO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrino-windows}
jobs=${TAVRINO_JOBS:-$(nproc)}
out="$root/build-windows"
started=$SECONDS

say() { echo "windows: $*" >&2; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# apt-get, waiting for another apt or dpkg that holds its lock, up to ten minutes.
apt_wait() {
  local deadline=$((SECONDS + 600)) log
  log=$(mktemp)
  until $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" >"$log" 2>&1; do
    if ! grep -qiE 'could not get lock|unable to acquire|is another process using it' "$log" ||
      [ $SECONDS -ge $deadline ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    sleep 5
  done
  rm -f "$log"
}

install_packages() {
  "$root/scripts/setup.sh"
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nsis wine wine64 ninja-build
                  zip unzip dpkg-dev patch tcl)
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  apt_wait update -qq
  apt_wait install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get and apt-cache on a private state folder whose sources are the machine's own plus their
# deb-src twins.
private_apt_setup() {
  local etc="$cache/apt/etc" f
  rm -rf "$etc"
  mkdir -p "$etc/sources.list.d" "$cache/apt/state/lists/partial" "$cache/apt/cache/archives/partial"
  : >"$etc/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*)$/deb \1\ndeb-src \1/p' "$f" >>"$etc/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f" >"$etc/sources.list.d/$(basename "$f")"
  done
  private_apt=(-o "APT::Sandbox::User=$(id -un)" -o "Dir::State=$cache/apt/state"
               -o "Dir::Etc::SourceList=$etc/sources.list" -o "Dir::Etc::SourceParts=$etc/sources.list.d"
               -o "Dir::Cache=$cache/apt/cache")
  apt-get "${private_apt[@]}" -qq update
}

# Downloads and unpacks source package $1 into folder $3, trying version $2 first and then the
# others the archive offers, newest first (a security update's files may be missing on a mirror).
fetch_source() {
  local package=$1 wanted=$2 dest=$3 v tries
  tries=$( (echo "$wanted"; apt-cache "${private_apt[@]}" showsrc "$package" |
            sed -n 's/^Version: //p' | sort -u | sort -r -V) | awk '!seen[$0]++')
  rm -rf "$dest"
  for v in $tries; do
    mkdir -p "$dest/download"
    if (cd "$dest/download" && apt-get "${private_apt[@]}" -qq source --download-only "$package=$v" >/dev/null 2>&1); then
      [ "$v" = "$wanted" ] || say "$package $wanted could not be fetched; using $v"
      dpkg-source --no-check -x "$dest"/download/*.dsc "$dest/source" >"$dest/unpack.log" 2>&1 ||
        { cat "$dest/unpack.log" >&2; return 1; }
      fetched_version=$v
      return 0
    fi
    rm -rf "$dest/download"
  done
  echo "windows: could not fetch the source of $package" >&2
  return 1
}

cache_key() {
  { printf '%s\n' "$@"; x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12
}

files_hash() { cat "$@" | sha256sum | cut -c1-64; }

# Builds dependency $1 (source package $2 at version $3) with its script into the cache, unless a
# build with the same key is there.
build_dependency() {
  local name=$1 package=$2 version=$3 script="$here/build-$1.sh" key prefix work
  key=$(cache_key "$version" "$(files_hash "$script" "$root/cmake/mingw-w64-x86_64.cmake" \
                                  $(ls "$here"/patches/"$name"-*.patch 2>/dev/null))")
  prefix="$cache/$name-${version#*:}-$key"
  if [ -f "$prefix/.built" ]; then
    say "$name: cached in $prefix"
  else
    [ -n "${private_apt+x}" ] || private_apt_setup
    work="$cache/work/$name"
    say "$name: fetching Debian's $package source"
    fetch_source "$package" "$version" "$work"
    say "$name: building $package $fetched_version into $prefix (the first time: long)"
    local t0=$SECONDS
    # Installed in place (Qt's CMake files are best left where they were installed); the mark
    # written last tells a complete build from one cut short.
    rm -rf "$prefix"
    local log="$cache/$name-build.log"
    if ! "$script" "$work/source" "$prefix" "$jobs" >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      echo "windows: building $name failed; its whole output is in $log" >&2
      exit 1
    fi
    cp "$work"/download/*.dsc "$prefix/"
    gather_legal "$name" "$work" "$prefix"
    touch "$prefix/.built"
    rm -rf "$work"
    say "$name: built in $(( (SECONDS - t0) / 60 )) min"
  fi
  if [ ! -f "$prefix/legal/.gathered" ]; then
    # A build cached before the licences were kept with it.
    [ -n "${private_apt+x}" ] || private_apt_setup
    work="$cache/work/$name"
    fetch_source "$package" "$(sed -n 's/^Version: //p' "$prefix"/*.dsc)" "$work"
    gather_legal "$name" "$work" "$prefix"
    rm -rf "$work"
  fi
  eval "${name//-/_}_prefix=\$prefix"
}

# The licences of dependency $1 (fetched into $2) and the patches applied to it, into $3/legal.
gather_legal() {
  local name=$1 work=$2 legal="$3/legal"
  rm -rf "$legal"
  mkdir -p "$legal/patches"
  case "$name" in
    qtbase) cp "$work"/source/LICENSES/*.txt "$legal/" ;;
    connector-c) cp "$work/source/libmariadb/COPYING.LIB" "$legal/" ;;
    # SQLite is in the public domain, as debian-copyright says.
    sqlite3) cp "$work"/source/LICENSE* "$legal/" 2>/dev/null || true ;;
  esac
  cp "$work/source/debian/copyright" "$legal/debian-copyright"
  cp "$work"/download/*.dsc "$legal/"
  cp "$work/source/debian/patches/series" "$legal/patches/debian-series"
  cp "$work"/source/debian/patches/*.* "$legal/patches/" 2>/dev/null || true
  cp "$here"/patches/"$name"-*.patch "$legal/patches/" 2>/dev/null || true
  local package_name version
  package_name=$(sed -n 's/^Source: //p' "$work"/download/*.dsc)
  version=$(sed -n 's/^Version: //p' "$work"/download/*.dsc)
  printf '%s\n' "Built from Debian's source package $package_name $version (apt-get source $package_name=$version)," \
    "with Debian's patches applied in the order of patches/debian-series, then Tavrino's" \
    "(patches/$name-*.patch). The licences of its parts: debian-copyright." >"$legal/SOURCE.txt"
  touch "$legal/.gathered"
}

# The DLLs that the PE files $@ need, found in the folders of $dll_dirs, and the DLLs those need;
# the others are Windows' own.
dll_closure() {
  local -A seen=()
  local queue=("$@") file name dir
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for name in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      [ -n "${seen[${name,,}]+x}" ] && continue
      seen[${name,,}]=1
      for dir in "${dll_dirs[@]}"; do
        if [ -f "$dir/$name" ]; then
          echo "$dir/$name"
          queue+=("$dir/$name")
          break
        fi
      done
    done
  done
}

# NSIS's lines that install, and uninstall, every file of folder $1 (and only those).
nsis_lists() {
  local stage=$1 install=$2 uninstall=$3 dir file
  : >"$install"
  : >"$uninstall"
  while IFS= read -r dir; do
    local sub=${dir#"$stage"}
    echo "SetOutPath \"\$INSTDIR${sub//\//\\}\"" >>"$install"
    for file in "$dir"/*; do
      [ -f "$file" ] || continue
      echo "File \"$file\"" >>"$install"
      local path=${file#"$stage"}
      echo "Delete \"\$INSTDIR${path//\//\\}\"" >>"$uninstall"
    done
  done < <(find "$stage" -type d | sort)
  echo "SetOutPath \"\$INSTDIR\"" >>"$install"
  while IFS= read -r dir; do
    local sub=${dir#"$stage"}
    echo "RMDir \"\$INSTDIR${sub//\//\\}\"" >>"$uninstall"
  done < <(find "$stage" -mindepth 1 -type d | sort -r)
}

install_packages
mkdir -p "$cache"
build_dependency qtbase qt6-base "$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)"
build_dependency connector-c mariadb "$(dpkg-query -W -f='${source:Version}' libmariadb-dev)"
build_dependency sqlite3 sqlite3 "$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)"

# --- The program, cross-built with the project's warnings as errors. ---
version=$(sed -n 's/^project(tavrino VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
build="$out/build"
tests=OFF
[ "$run_tests" = 1 ] && tests=ON
say "building Tavrino $version for Windows in $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$qtbase_prefix;$connector_c_prefix;$sqlite3_prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DTAVRINO_WERROR=ON -DTAVRINO_BUILD_BENCHMARKS=OFF -DTAVRINO_BUILD_TESTS="$tests" >/dev/null
cmake --build "$build" -j "$jobs"

# --- The zip: the programs, the DLLs they need, the plugins, the licences. ---
stage="$out/tavrino-$version"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
mkdir -p "$stage/platforms" "$stage/styles"
cp "$qtbase_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qtbase_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
dll_dirs=("$qtbase_prefix/bin" "$(dirname "$(find "$connector_c_prefix" -name libmariadb.dll | head -1)")"
          "$sqlite3_prefix/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)
dll_closure "$stage"/tavrino.exe "$stage"/tavrino.com "$stage"/platforms/*.dll "$stage"/styles/*.dll |
  sort -u | while IFS= read -r dll; do cp "$dll" "$stage/"; done
# Without their symbol tables, which only a debugger reads.
find "$stage" -name '*.dll' -o -name '*.exe' -o -name '*.com' | xargs x86_64-w64-mingw32-strip --strip-unneeded
mkdir -p "$stage/licencas/qtbase" "$stage/licencas/connector-c" "$stage/licencas/sqlite3" \
  "$stage/licencas/mingw-w64"
cp "$root/LICENSE" "$stage/LICENSE.txt"
cp -r "$qtbase_prefix/legal/." "$stage/licencas/qtbase/"
cp -r "$connector_c_prefix/legal/." "$stage/licencas/connector-c/"
cp -r "$sqlite3_prefix/legal/." "$stage/licencas/sqlite3/"
rm -f "$stage"/licencas/*/.gathered
for package in gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-base mingw-w64-common; do
  [ -f "/usr/share/doc/$package/copyright" ] && cp "/usr/share/doc/$package/copyright" "$stage/licencas/mingw-w64/$package-copyright"
done
# Qt's own texts in Portuguese (the buttons of a box, a text field's menu): Qt's translation from
# Debian's qt6-translations-l10n, which scripts/setup.sh installs; a .qm file is the same on every
# platform. Its licence, and the source it was built from (its .dsc, fetched once into the cache).
qm_package=qt6-translations-l10n
qm_source=$(dpkg-query -W -f='${source:Package}' "$qm_package")
qm_version=$(dpkg-query -W -f='${source:Version}' "$qm_package")
qm_legal="$cache/qttranslations-${qm_version#*:}"
if [ ! -f "$qm_legal/.gathered" ]; then
  [ -n "${private_apt+x}" ] || private_apt_setup
  rm -rf "$qm_legal"
  mkdir -p "$qm_legal"
  (cd "$qm_legal" && apt-get "${private_apt[@]}" -qq source --dsc-only "$qm_source=$qm_version" >/dev/null)
  cp "/usr/share/doc/$qm_package/copyright" "$qm_legal/debian-copyright"
  printf '%s\n' "translations/qtbase_pt_BR.qm is the file of Debian's binary package $qm_package" \
    "$(dpkg-query -W -f='${Version}' "$qm_package"), built from Debian's source package $qm_source $qm_version" \
    "(apt-get source $qm_source=$qm_version), unchanged. The licences of its parts: debian-copyright." \
    >"$qm_legal/SOURCE.txt"
  touch "$qm_legal/.gathered"
fi
mkdir -p "$stage/translations" "$stage/licencas/qttranslations"
cp /usr/share/qt6/translations/qtbase_pt_BR.qm "$stage/translations/"
cp -r "$qm_legal/." "$stage/licencas/qttranslations/"
rm -f "$stage/licencas/qttranslations/.gathered"
zip="$out/tavrino-$version-windows.zip"
rm -f "$zip"
(cd "$out" && zip -qr -X "$zip" "tavrino-$version")
say "made $zip ($(du -h "$zip" | cut -f1))"

# --- The installer. ---
setup="$out/tavrino-$version-setup.exe"
nsis_lists "$stage" "$out/install-files.nsh" "$out/uninstall-files.nsh"
makensis -V2 -DVERSION="$version" -DICON="$build/windows/tavrino.ico" \
  -DFILES="$out/install-files.nsh" -DUNFILES="$out/uninstall-files.nsh" -DOUTFILE="$setup" \
  "$root/data/windows/tavrino.nsi" >/dev/null
say "made $setup ($(du -h "$setup" | cut -f1)) in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"

if [ "$run_tests" = 1 ]; then
  "$root/tests/windows/run.sh" "$build" "$stage" "$setup"
  say "built and tested in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
fi
