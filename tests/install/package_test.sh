#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Builds the Debian package with cpack and checks its control data, contents, copyright and changelog, and
# that lintian finds nothing wrong; then, as root, installs it into a scratch dpkg root (never the machine's
# own) and checks that removal and purge leave nothing.
#
#   package_test.sh BUILD_DIR VERSION "ICON_SIZES" SANITIZE    (SANITIZE: 1 for a sanitizer build, else 0)
set -euo pipefail

build=$1
version=$2
read -r -a sizes <<<"$3"
sanitize=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$tmp/out/tavrino_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  ls -l "$tmp/out" >&2
  echo "FAIL: no package ${deb##*/}" >&2
  exit 1
fi

dpkg-deb -I "$deb"

# --- Control data. ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrino ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
for name in Maintainer Section Priority Description Installed-Size; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done

# The names in Depends, without versions or alternatives' bars.
depends=$(field Depends | sed 's/[,|]/\n/g' | sed 's/(.*//; s/[[:space:]]//g; /^$/d')
for needed in libqt6widgets6 libqt6core6 libmariadb3 libc6 libstdc++6 qt6-qpa-plugins \
  qt6-translations-l10n; do
  grep -qx "$needed" <<<"$depends" || fail "Depends does not name $needed: $(field Depends)"
done

# Only the conffile list: no maintainer script that could create files which removal would leave.
mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
for f in "$tmp/control"/*; do
  case ${f##*/} in
    control | md5sums | conffiles) ;;
    *) fail "control file ${f##*/}: the package should have no maintainer scripts" ;;
  esac
done
[ "$(cat "$tmp/control/conffiles" 2>/dev/null)" = /etc/xdg/autostart/tavrino.desktop ] ||
  fail "conffiles is not the autostart entry alone: $(cat "$tmp/control/conffiles" 2>/dev/null)"

# --- Contents: exactly these files, owned by root, with these modes. ---
expected=(
  "-rwxr-xr-x root/root ./usr/bin/tavrino"
  "-rw-r--r-- root/root ./etc/xdg/autostart/tavrino.desktop"
  "-rw-r--r-- root/root ./usr/share/applications/tavrino.desktop"
  "-rw-r--r-- root/root ./usr/share/tavrino/autostart/tavrino.desktop"
  "-rw-r--r-- root/root ./usr/share/man/man1/tavrino.1.gz"
  "-rw-r--r-- root/root ./usr/share/doc/tavrino/copyright"
  "-rw-r--r-- root/root ./usr/share/doc/tavrino/changelog.gz"
  # The hourly timer for servers without a desktop, installed but not enabled (no maintainer
  # script enables it).
  "-rw-r--r-- root/root ./lib/systemd/system/tavrino-recalculate.service"
  "-rw-r--r-- root/root ./lib/systemd/system/tavrino-recalculate.timer"
  "-rw-r--r-- root/root ./lib/systemd/system/tavrino-recalculate@.service"
  "-rw-r--r-- root/root ./lib/systemd/system/tavrino-recalculate@.timer"
)
for size in "${sizes[@]}"; do
  expected+=("-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/tavrino.png")
done
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual" >"$tmp/contents.diff"; then
  fail "package contents differ from what is expected (- expected, + actual):"
  cat "$tmp/contents.diff" >&2
fi
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
  fail "entries not owned by root/root"

mkdir "$tmp/extract"
dpkg-deb -x "$deb" "$tmp/extract"
file -b "$tmp/extract/usr/bin/tavrino" | grep -q ', stripped' || fail "usr/bin/tavrino is not stripped"

# --- Copyright and changelog. ---
# The copyright file carries LICENSE: its holder, and the licence's text once the format's indent and
# '.' lines are undone. Every line of that text is a continuation line: one that is blank would end the
# paragraph there.
doc=$tmp/extract/usr/share/doc/tavrino
license=$source_dir/LICENSE
if [ -f "$doc/copyright" ]; then
  head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: the first line is not the machine-readable format's Format line"
  holder=$(sed -n 's/^Copyright (c) //p' "$license")
  grep -qxF "Copyright: $holder" "$doc/copyright" || fail "copyright: no line 'Copyright: $holder'"
  awk '/^License: Expat$/ { text = 1; next }
       text && !/^[ \t].*[^ \t]/ { blank = 1 }
       text { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
       END { exit blank }' "$doc/copyright" >"$tmp/license-text" ||
    fail "copyright: a blank line inside the licence's text (an empty line is written ' .')"
  sed -n '/^Permission/,$p' "$license" >"$tmp/license-expected"
  diff -u "$tmp/license-expected" "$tmp/license-text" >"$tmp/license.diff" || {
    fail "copyright: the Expat text differs from LICENSE (- LICENSE, + copyright):"
    cat "$tmp/license.diff" >&2
  }
fi
# A changelog whose latest entry is this version: bumping the version without an entry fails here.
if [ -f "$doc/changelog.gz" ]; then
  gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
  logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1) || true
  [ "$logged" = "$version" ] || fail "changelog: the latest entry is '$logged', not $version"
fi

# --- lintian: no errors, no warnings, and the hardening the build gives the program. ---
# The hardening tags are informational in lintian, so they are looked for by name. A sanitizer build is
# built without _FORTIFY_SOURCE (the sanitizers do not support it), so that one tag may show there.
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed: run scripts/setup.sh"
else
  lintian_status=0
  lintian --display-info --fail-on error,warning "$deb" >"$tmp/lintian.out" 2>&1 || lintian_status=$?
  grep -v '^running with root privileges' "$tmp/lintian.out" || true
  [ "$lintian_status" -eq 0 ] || fail "lintian exited with $lintian_status: errors or warnings above"
  hardening=$(grep -E '^[A-Z]: tavrino: hardening-' "$tmp/lintian.out" || true)
  if [ "$sanitize" = 1 ]; then
    hardening=$(grep -v ' hardening-no-fortify-functions ' <<<"$hardening" || true)
  fi
  [ -z "$hardening" ] || fail "the program lacks hardening: $hardening"
fi

# --- Install, remove and purge in a scratch dpkg root. ---
# dpkg --root keeps all its work, database and log under that directory; the package has no maintainer
# scripts, so nothing runs. Dependencies are not there, hence --force-depends. Root is needed to give
# the files root's ownership.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipping the dpkg --root install, remove and purge: needs root"
  exit "$failed"
fi
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
files_in_root() {
  (cd "$root" && find . -mindepth 1 -path ./var -prune -o -print | sort)
}
dpkg_root() {
  dpkg --root="$root" --log="$tmp/dpkg.log" --force-depends "$@" >>"$tmp/dpkg.out" 2>&1 || {
    cat "$tmp/dpkg.out" >&2
    fail "dpkg $* failed"
    return 1
  }
}
before=$(files_in_root)
if dpkg_root --install "$deb"; then
  for f in usr/bin/tavrino etc/xdg/autostart/tavrino.desktop usr/share/applications/tavrino.desktop; do
    [ -f "$root/$f" ] || fail "dpkg --install did not put /$f in place"
  done
  if dpkg_root --remove tavrino; then
    left=$(files_in_root | grep -vxF -e . -e ./etc -e ./etc/xdg -e ./etc/xdg/autostart || true)
    [ "$left" = ./etc/xdg/autostart/tavrino.desktop ] ||
      fail "after dpkg --remove, left beyond the conffile: $left"
    if dpkg_root --purge tavrino; then
      after=$(files_in_root)
      [ "$after" = "$before" ] || fail "after dpkg --purge, left: $(comm -13 <(echo "$before") <(echo "$after"))"
      [ -z "$(dpkg-query --admindir="$root/var/lib/dpkg" -W tavrino 2>/dev/null)" ] ||
        fail "dpkg still knows the package after --purge"
      [ "$failed" -ne 0 ] || echo "dpkg --root: installed, removed (conffile kept) and purged (nothing left)"
    fi
  fi
fi

exit "$failed"
