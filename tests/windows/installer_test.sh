#!/usr/bin/env bash
# The installer as an administrator deploys it: /S in a fresh wine prefix installs for every user
# (Program Files, the Start menu, start at sign-in, the list of programs, PATH); the installed
# program runs --check; the uninstaller, /S too, removes all of it. Then the same for one user
# (/CurrentUser): the user's own programs folder and keys.
#
#   tests/windows/installer_test.sh SETUP     (run by tests/windows/run.sh: the server)
setup=$(cd "$(dirname "${1:?usage: installer_test.sh SETUP}")" && pwd)/$(basename "$1")
source "$(dirname "$0")/lib.sh"
export WINEPREFIX="$work/wine"
on_exit() { wineserver -k 2>/dev/null; }

# A registry value, or nothing when it is not there.
reg_value() {
  { wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
    awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
unix_path() { winepath -u "$1" 2>/dev/null; }

wineboot -i >/dev/null 2>&1
wineserver -w

db="w_installer_$$"
new_store "$db" 50
option_lines "$db" >"$work/loja.ini"
options=$(winepath -w "$work/loja.ini")

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrino'
run_key='Software\Microsoft\Windows\CurrentVersion\Run'

# check_mode MODE ROOT PROGRAMS PATH_KEY: installs with /S /MODE, checks, uninstalls, checks.
check_mode() {
  local mode=$1 hive=$2 programs=$3 path_key=$4
  local before_path dir status
  before_path=$(reg_value "$path_key" Path)

  wine "$setup" /S "/$mode" || fail "$mode: the installer exited $?"
  wineserver -w
  dir=$(reg_value "$hive\\$uninstall_key" InstallLocation)
  [ -n "$dir" ] || fail "$mode: no entry in the list of programs"
  case "$mode" in
    AllUsers) [ "$dir" = 'C:\Program Files\Tavrino' ] || fail "$mode: installed into $dir" ;;
    CurrentUser) [[ "$dir" == *'\AppData\Local\Programs\Tavrino' ]] || fail "$mode: installed into $dir" ;;
  esac
  local unix_dir
  unix_dir=$(unix_path "$dir")
  for file in tavrino.exe tavrino.com uninstall.exe Qt6Core.dll libmariadb.dll platforms/qwindows.dll \
              LICENSE.txt licencas/qtbase/SOURCE.txt translations/qtbase_pt_BR.qm \
              licencas/qttranslations/SOURCE.txt; do
    [ -f "$unix_dir/$file" ] || fail "$mode: $file is not installed"
  done
  [ "$(reg_value "$hive\\$uninstall_key" DisplayName)" = Tavrino ] || fail "$mode: no display name"
  [[ "$(reg_value "$hive\\$uninstall_key" QuietUninstallString)" == *'uninstall.exe" /'"$mode"' /S' ]] ||
    fail "$mode: quiet uninstall: $(reg_value "$hive\\$uninstall_key" QuietUninstallString)"
  [ "$(reg_value "$hive\\$run_key" Tavrino)" = "\"$dir\\tavrino.exe\"" ] ||
    fail "$mode: no start at sign-in: $(reg_value "$hive\\$run_key" Tavrino)"
  [ -f "$(unix_path "$programs")/Tavrino.lnk" ] || fail "$mode: no Start menu entry in $programs"
  [[ ";$(reg_value "$path_key" Path);" == *";$dir;"* ]] || fail "$mode: $dir is not on PATH"

  # The installed program from a new console, found on PATH, as after an install: the store's
  # stocks are stale.
  status=0
  (cd "$work" && wine cmd /c tavrino --check "--defaults-file=$options") >"$work/check.out" \
    2>"$work/check.err" || status=$?
  [ "$status" = 1 ] || fail "$mode: the installed tavrino --check exited $status: $(cat "$work/check.err")"
  grep -q ' de 50 itens com estoque diferente' "$work/check.err" ||
    fail "$mode: --check said: $(cat "$work/check.err")"

  # The uninstaller copies itself away and runs from there: wait for it to finish.
  wine "$unix_dir/uninstall.exe" /S "/$mode" || fail "$mode: the uninstaller exited $?"
  within 60 bash -c "[ ! -e '$unix_dir' ]" || fail "$mode: $unix_dir is still there: $(ls -R "$unix_dir")"
  wineserver -w
  ! reg_key_exists "$hive\\$uninstall_key" || fail "$mode: the list of programs keeps Tavrino"
  [ -z "$(reg_value "$hive\\$run_key" Tavrino)" ] || fail "$mode: still starts at sign-in"
  [ ! -e "$(unix_path "$programs")/Tavrino.lnk" ] || fail "$mode: the Start menu entry stayed"
  [ "$(reg_value "$path_key" Path)" = "$before_path" ] ||
    fail "$mode: PATH is not as before: $(reg_value "$path_key" Path)"
  echo "$name: $mode passed" >&2
}

check_mode AllUsers HKLM 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs' \
  'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
check_mode CurrentUser HKCU "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" \
  'HKCU\Environment'
echo "$name: passed" >&2
