#!/usr/bin/env bash
# The first start on a virtual desktop with openbox and trayer: no option file names the
# [tavrino] group (a fresh home folder; $MYSQL_HOME/my.cnf names only a [client] port, a trap of
# the test's own that counts connections and closes them at once), so the connection fails and
# the settings dialog opens by itself, once. The full hour that comes while it is open runs,
# fails at the trap, and shows no error box and no second dialog. The settings typed and saved go
# into ~/.my.cnf, made with mode 600, and "Recalcular agora" then recomputes the store.
#
#   desktop_first_start_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

db="t_dfirst_$$"
make_store sql "$db" 5
mkdir -m 700 "$work/fresh-home" "$work/mysql-home"
helper "$trap_port" >"$work/no-store.log" 2>&1 </dev/null
within 10 test -s "$work/no-store.log" || fail "the test's trap port did not start"
printf '[client]\nhost=127.0.0.1\nport=%s\n' "$(head -1 "$work/no-store.log")" \
  >"$work/mysql-home/my.cnf"
attempts() { tail -n +2 "$work/no-store.log" | wc -l; }

start_desktop
start_tray_host
mapfile -t before_the_hour < <(clock_at "2024-03-15 10:59:45")
start_program HOME="$work/fresh-home" MYSQL_HOME="$work/mysql-home" TAVRINO_DEFAULTS_FILE= \
  "${before_the_hour[@]}"
within 10 dialog_shown || fail "the settings dialog did not open at the first start"
within 10 in_tray || fail "no tray icon appeared"
window_hidden || fail "the window showed at the first start"
import -window root "$out/tavrino-first-start.png"

[ "$(attempts)" = 1 ] || fail "the first start's test connected $(attempts) times, not once"

# The full hour comes 15 s after the start; its run fails, as the store is not set up yet.
hourly_run_tried() { [ "$(attempts)" -ge 2 ]; }
within 20 hourly_run_tried || fail "no hourly run came"
sleep 2
no_program_box || fail "the hourly run showed an error box while the settings were open"
[ "$(windows_named "Configurações do Tavrino" | grep -c .)" = 1 ] ||
  fail "the hourly run opened the settings a second time"

focus_dialog
replace_field 127.0.0.1
replace_field "$port"
replace_field root
replace_field ""
replace_field "$db"
xdotool key Tab Tab Tab space  # past "Conexão segura (TLS)", the engine, "Testar conexão": "Salvar"
within 5 dialog_gone || fail "\"Salvar\" did not close the dialog"
[ -f "$work/fresh-home/.my.cnf" ] || fail "no ~/.my.cnf was written"
[ "$(stat -c %a "$work/fresh-home/.my.cnf")" = 600 ] || fail "~/.my.cnf is not private (600)"
printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' \
  "$port" "$db" | diff - "$work/fresh-home/.my.cnf" >&2 || fail "~/.my.cnf is not as expected"

menu_item 2
within 30 recomputed sql "$db" || fail "\"Recalcular agora\" did not recompute the store"
no_program_box || fail "a box showed"

stop_program
check_trap
echo "$name: passed; screenshot in $out/tavrino-first-start.png"
