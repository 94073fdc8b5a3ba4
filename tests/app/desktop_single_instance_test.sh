#!/usr/bin/env bash
# The real program where it cannot make sure that it is the session's only one:
#   a runtime folder it cannot write (another user's, as `su` or `sudo -u` leave it behind): the
#   lock cannot be made;
#   a runtime folder so deep that the socket's path is too long for a local socket: a later start
#   would not find the program.
# Either way it says so, on standard error and in a box, and runs on: its icon is in the tray and a
# click on it shows the window.
#
#   desktop_single_instance_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

option_file "$port" "t_desktop_single_instance_unused"
start_desktop
start_tray_host

# runs_on_and_says WHAT MESSAGE: the program started just now tells MESSAGE and works.
runs_on_and_says() {
  within 10 in_tray || fail "$1: no tray icon appeared"
  within 5 one_program_box || fail "$1: no box said that the program could not make sure it runs alone"
  grep -qF "tavrino: $2" "$work/tavrino.log" ||
    fail "$1: standard error did not say \"$2\": $(cat "$work/tavrino.log")"
  import -window root "$out/tavrino-$3.png"
  click_tray_icon
  expect_shown "$1"
  stop_program
  : >"$work/tavrino.log"
}

# --- A runtime folder the program cannot write: another user's. ---
if [ "$(id -u)" = 0 ]; then
  # Root writes anywhere: the program runs as nobody, with root's folder. Nobody may not enter the
  # clone's folders (a clone in root's home, or in a private temporary folder): the program and
  # its settings are copied into a folder of the test's own that nobody may enter.
  nobodys=$(mktemp -d /tmp/tavrino-nobody.XXXXXX)
  folders+=("$nobodys")
  chmod 711 "$nobodys"
  install -m 755 "$tavrino" "$nobodys/tavrino"
  install -m 644 "$work/tavrino.cnf" "$nobodys/tavrino.cnf"
  install -m 644 -D "$work/admin-home/.my.cnf" "$nobodys/home/.my.cnf"
  # Its home is its own, where it keeps its history of runs.
  chown nobody:nogroup "$nobodys/home"
  runtime="$nobodys/runtime"
  mkdir -m 700 "$runtime"
  saved_tavrino=$tavrino
  tavrino="$nobodys/tavrino"
  launcher=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  start_program TAVRINO_DEFAULTS_FILE="$nobodys/tavrino.cnf" HOME="$nobodys/home"
  tavrino=$saved_tavrino
else
  chmod 500 "$runtime"
  start_program
fi
runs_on_and_says "a runtime folder it cannot write" \
  "Não foi possível ver se outro Tavrino está aberto nesta sessão: o bloqueio $runtime/" \
  "unwritable-runtime-folder"
launcher=()
runtime="$work/runtime"
chmod 700 "$runtime"

# --- A runtime folder so deep that the socket's path is too long. ---
runtime="$work/$(printf 'pasta-de-execucao-%.0s' {1..6})"
mkdir -m 700 "$runtime"
start_program
runs_on_and_says "a socket path too long" "O canal $runtime/" "socket-path-too-long"

check_trap
echo "$name: passed"
