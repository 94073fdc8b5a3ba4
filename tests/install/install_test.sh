#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Installs the build into temporary DESTDIRs and checks what a desktop session needs: the program, its
# icon in every theme size, the launcher and the autostart entry, both valid .desktop files; the manual
# page, copyright and changelog; and the hourly timer's systemd units, installed but not enabled.
#
#   install_test.sh BUILD_DIR "ICON_SIZES"
set -euo pipefail

build=$1
read -r -a sizes <<<"$2"

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# The value of KEY in the [Desktop Entry] group of FILE, empty when absent.
entry_value() {
  awk -v key="$2" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

install_to() { # DESTDIR PREFIX
  DESTDIR=$1 cmake --install "$build" --prefix "$2" >"$1.log" 2>&1 || {
    cat "$1.log" >&2
    fail "cmake --install --prefix $2 failed"
    return 1
  }
}

# A .desktop file that desktop-file-validate passes without a word, that starts the installed program
# and names the installed icon.
check_desktop_file() { # FILE ROOT PREFIX
  local file=$1 root=$2 prefix=$3
  if [ ! -f "$file" ]; then
    fail "missing ${file#"$root"}"
    return
  fi
  local out
  if ! out=$(desktop-file-validate "$file" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate ${file#"$root"}: $out"
  fi
  [ "$(entry_value "$file" Type)" = Application ] || fail "${file#"$root"}: Type is not Application"
  [ "$(entry_value "$file" Name)" = Tavrino ] || fail "${file#"$root"}: Name is not Tavrino"
  [ "$(entry_value "$file" Terminal)" = false ] || fail "${file#"$root"}: Terminal is not false"
  local exec try icon
  exec=$(entry_value "$file" Exec)
  try=$(entry_value "$file" TryExec)
  icon=$(entry_value "$file" Icon)
  [ -x "$root$prefix/bin/$exec" ] || fail "${file#"$root"}: Exec '$exec' is not the installed program"
  [ "$try" = "$exec" ] || fail "${file#"$root"}: TryExec '$try' differs from Exec '$exec'"
  [ -f "$root$prefix/share/icons/hicolor/64x64/apps/$icon.png" ] ||
    fail "${file#"$root"}: Icon '$icon' is not an installed icon"
}

# An autostart entry that a session runs: enabled, neither hidden nor kept out of the startup list.
check_autostart_entry() { # FILE ROOT PREFIX
  check_desktop_file "$@"
  local file=$1 root=$2
  [ -f "$file" ] || return 0
  [ "$(entry_value "$file" X-GNOME-Autostart-enabled)" = true ] ||
    fail "${file#"$root"}: X-GNOME-Autostart-enabled is not true"
  local key
  for key in Hidden NoDisplay OnlyShowIn NotShowIn; do
    [ -z "$(entry_value "$file" "$key")" ] || fail "${file#"$root"}: has $key, which can keep it from starting"
  done
}

# The hourly timer's units in DIR: all four there, the services starting the program installed at
# PREFIX, and systemd-analyze verify (where there is one) finding nothing wrong. It runs on copies
# that name the program in the scratch root, where it is installed.
check_systemd_units() { # DIR ROOT PREFIX
  local dir=$1 root=$2 prefix=$3 unit line
  for unit in tavrino-recalculate.service tavrino-recalculate.timer tavrino-recalculate@.service \
    tavrino-recalculate@.timer; do
    [ -f "$dir/$unit" ] || fail "missing ${dir#"$root"}/$unit"
  done
  grep -qx "ExecStart=$prefix/bin/tavrino --recalculate --wait=0" "$dir/tavrino-recalculate.service" ||
    fail "${dir#"$root"}/tavrino-recalculate.service does not start $prefix/bin/tavrino --recalculate"
  grep -qx "ExecStart=$prefix/bin/tavrino --recalculate --wait=0 --group=%i" \
    "$dir/tavrino-recalculate@.service" ||
    fail "${dir#"$root"}/tavrino-recalculate@.service does not start $prefix/bin/tavrino for the group %i"
  for unit in tavrino-recalculate.service tavrino-recalculate@.service; do
    grep -qx "StateDirectory=tavrino" "$dir/$unit" ||
      fail "${dir#"$root"}/$unit gives the history no state folder"
    # A stop sends SIGTERM to the program and gives its run time to stop between two items.
    for line in KillSignal=SIGTERM KillMode=mixed TimeoutStopSec=90 "SuccessExitStatus=3 143"; do
      grep -qx "$line" "$dir/$unit" || fail "${dir#"$root"}/$unit lacks $line"
    done
  done
  command -v systemd-analyze >/dev/null || return 0
  local copy=$tmp/units-$RANDOM out
  mkdir "$copy"
  for unit in "$dir"/tavrino-recalculate*; do
    sed "s#^ExecStart=$prefix/bin/#ExecStart=$root$prefix/bin/#" "$unit" >"$copy/${unit##*/}"
  done
  if ! out=$(systemd-analyze verify --man=no "$copy/tavrino-recalculate.service" \
    "$copy/tavrino-recalculate.timer" "$copy/tavrino-recalculate@loja2.service" \
    "$copy/tavrino-recalculate@loja2.timer" 2>&1) || [ -n "$out" ]; then
    fail "systemd-analyze verify ${dir#"$root"}: $out"
  fi
}

# --- A system install, as the package does it. ---
root=$tmp/usr-root
if install_to "$root" /usr; then
  if [ ! -f "$root/usr/bin/tavrino" ] || [ ! -x "$root/usr/bin/tavrino" ]; then
    fail "missing /usr/bin/tavrino"
  fi
  check_desktop_file "$root/usr/share/applications/tavrino.desktop" "$root" /usr
  for f in share/doc/tavrino/copyright share/doc/tavrino/changelog.gz; do
    [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
  done
  # `man tavrino` finds the installed page, and man reads it without a warning.
  if ! out=$(MANPATH=$root/usr/share/man man --warnings -E UTF-8 -Tutf8 -Z tavrino 2>&1 >/dev/null) ||
    [ -n "$out" ]; then
    fail "man tavrino with MANPATH=/usr/share/man: ${out:-no page}"
  fi
  check_autostart_entry "$root/etc/xdg/autostart/tavrino.desktop" "$root" /usr
  check_autostart_entry "$root/usr/share/tavrino/autostart/tavrino.desktop" "$root" /usr
  check_systemd_units "$root/lib/systemd/system" "$root" /usr
  cmp -s "$root/etc/xdg/autostart/tavrino.desktop" "$root/usr/share/tavrino/autostart/tavrino.desktop" ||
    fail "the per-user copy of the autostart entry differs from /etc/xdg/autostart/tavrino.desktop"
  [ ${#sizes[@]} -gt 0 ] || fail "no icon sizes given"
  for size in "${sizes[@]}"; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tavrino.png
    if [ ! -f "$icon" ]; then
      fail "missing icon ${icon#"$root"}"
      continue
    fi
    got=$(identify -format '%m %w %h' "$icon" 2>&1) || true
    [ "$got" = "PNG $size $size" ] || fail "${icon#"$root"} is '$got', not a ${size}x${size} PNG"
  done
fi

# --- /usr/local: sessions only look in /etc/xdg/autostart, so the entry goes there too. ---
root=$tmp/usr-local-root
if install_to "$root" /usr/local; then
  [ -x "$root/usr/local/bin/tavrino" ] || fail "prefix /usr/local: missing /usr/local/bin/tavrino"
  check_autostart_entry "$root/etc/xdg/autostart/tavrino.desktop" "$root" /usr/local
  check_systemd_units "$root/usr/local/lib/systemd/system" "$root" /usr/local
  [ ! -e "$root/usr/local/etc" ] || fail "prefix /usr/local: installed into /usr/local/etc"
fi

# --- Any other prefix stays inside it; the user copies the entry to ~/.config/autostart. ---
root=$tmp/opt-root
if install_to "$root" /opt/tavrino; then
  check_autostart_entry "$root/opt/tavrino/etc/xdg/autostart/tavrino.desktop" "$root" /opt/tavrino
  [ ! -e "$root/etc" ] || fail "prefix /opt/tavrino: installed outside the prefix into /etc"
  [ ! -e "$root/lib" ] || fail "prefix /opt/tavrino: installed outside the prefix into /lib"
  check_systemd_units "$root/opt/tavrino/lib/systemd/system" "$root" /opt/tavrino
  grep -q 'cp .*tavrino.desktop ~/.config/autostart/' "$root.log" ||
    fail "prefix /opt/tavrino: the install does not say how to start it at login"
fi

exit "$failed"
