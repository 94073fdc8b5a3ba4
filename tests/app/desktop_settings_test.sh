#!/usr/bin/env bash
# The settings from the desktop, on a virtual desktop with openbox and trayer, against two stores
# on the private server: the program starts on the first store (its own option file, named as
# --defaults-file names one); "Recalcular agora" from the tray icon's menu (a right click)
# recomputes it; "Configurações…" opens the settings dialog, where the second store's server,
# port, account, password and database are typed, tested ("Testar conexão": the test reaches the
# second store with that account and tries the update that matches no row) and saved. The file
# keeps its other groups and comments, byte for byte, and its mode; the next "Recalcular agora",
# without a restart, recomputes the second store and leaves the first alone; "Abrir" shows the
# window. Screenshots of the dialog and of the window are left in the output folder.
#
#   desktop_settings_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

first="t_dsettings_a_$$"
second="t_dsettings_b_$$"
make_store sql "$first" 5
make_store sql "$second" 5
account="tvr_desktop_$$"
password='segredo #1'
accounts+=("$account")
sql -e "CREATE USER '$account'@'%' IDENTIFIED BY '$password';
        GRANT SELECT ON \`$second\`.* TO '$account'@'%';
        GRANT UPDATE (qtestoque) ON \`$second\`.produtograde TO '$account'@'%'"
stale() { [ "$(sql -N -B "$1" -e "SELECT COUNT(*) FROM produtograde WHERE qtestoque <> 999")" = 0 ]; }

cat >"$work/tavrino.cnf" <<CNF
# Loja central: o Tavrino e o cliente de linha de comando
[mysql]
prompt=loja>\\_

[tavrino]
host=127.0.0.1
port=$port
user=root
database=$first
read-timeout=120
CNF
chmod 600 "$work/tavrino.cnf"

start_desktop
start_tray_host
start_program
within 10 in_tray || fail "no tray icon appeared"

# --- "Recalcular agora" runs on the store of the option file. ---
menu_item 2
within 30 recomputed sql "$first" || fail "\"Recalcular agora\" did not recompute the store"
window_hidden || fail "\"Recalcular agora\" showed the window"
sql "$first" -e "UPDATE produtograde SET qtestoque = 999"

# --- "Configurações…": the second store typed, tested and saved. ---
menu_item 3
within 5 dialog_shown || fail "\"Configurações…\" showed no dialog"
focus_dialog
replace_field 127.0.0.1
replace_field "$port"
replace_field "$account"
replace_field "$password"
replace_field "$second"
xdotool key Tab Tab  # past "Conexão segura (TLS)" and the engine
xdotool key space  # "Testar conexão"

# The test reached the second store with that account and tried the update that matches no row.
log() { sql -N -B -e "SELECT $1 FROM mysql.general_log WHERE $2"; }
test_connection() {
  log thread_id "command_type = 'Connect' AND argument LIKE '$account@% on $second %'" | head -1
}
tested() {
  local thread
  thread=$(test_connection)
  [ -n "$thread" ] && [ "$(log "COUNT(*)" "thread_id = $thread AND \
    argument = 'UPDATE produtograde SET qtestoque = qtestoque WHERE 1 = 0'")" = 1 ]
}
within 10 tested || fail "\"Testar conexão\" did not test the typed settings"
sleep 0.5
import -window root "$out/tavrino-settings-tested.png"

xdotool key Tab space  # "Salvar"
within 5 dialog_gone || fail "\"Salvar\" did not close the dialog"
cat >"$work/expected.cnf" <<CNF
# Loja central: o Tavrino e o cliente de linha de comando
[mysql]
prompt=loja>\\_

[tavrino]
host=127.0.0.1
port=$port
user=$account
database=$second
read-timeout=120
password="$password"
CNF
diff "$work/expected.cnf" "$work/tavrino.cnf" >&2 || fail "the option file is not as expected"
[ "$(stat -c %a "$work/tavrino.cnf")" = 600 ] || fail "the option file lost its mode 600"

# --- The next run, without a restart, uses the saved settings. ---
menu_item 2
within 30 recomputed sql "$second" || fail "the run after saving did not recompute the new store"
stale "$first" || fail "the run after saving changed the first store"
no_program_box || fail "a box showed"

# --- "Abrir" shows the window, with the last run's line. ---
menu_item 1
expect_shown "\"Abrir\" in the tray icon's menu"
import -window root "$out/tavrino-last-run.png"

stop_program
check_trap
echo "$name: passed; screenshots in $out/tavrino-settings-tested.png and $out/tavrino-last-run.png"
