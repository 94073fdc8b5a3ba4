#!/usr/bin/env bash
# The real program on a virtual desktop of its own (Xvfb, openbox and the trayer tray host),
# against a small store on the private server:
#   it starts with no window and an icon in the tray; a click on the icon shows the window;
#   minimising hides it; a second start shows it again and ends; "Recalcular" updates the store;
#   a close attempt is refused; SIGTERM ends it at once and its tray icon goes.
# Screenshots of the shown window are left in the output folder.
#
# The program runs with a home folder whose ~/.my.cnf names another store (a trap port, as an
# administrator's own settings would name the real store): nothing may reach it.
#
#   desktop_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT   (TAVRINO_TEST_PORT: the private server)
set -euo pipefail

usage="usage: desktop_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT"
tavrino=${1:?$usage}
schema=${2:?$usage}
out=${3:?$usage}
trap_port=${4:?$usage}
port=${TAVRINO_TEST_PORT:?TAVRINO_TEST_PORT is not set: run the tests through scripts/test.sh}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrino-desktop.XXXXXX")
chmod 700 "$work"
db="t_desktop_$$"
app=""
helpers=()

sql() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot "$@"; }

# Under set -e a failing step would end the clean-up there: a helper already gone (the first tray
# host when it was started again) left Xvfb, openbox and the trap port running, and ctest waited
# for them until its time-out. Every step goes on whatever the one before did.
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do kill "${helpers[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  sql -e "DROP DATABASE IF EXISTS \`$db\`" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "desktop test: $*" >&2
  exit 1
}

# Retries a check for up to the given number of seconds.
within() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# --- The store: three grid items at a stale stock; item 1 has an invoice entry of 5. ---
sql -e "CREATE DATABASE \`$db\`"
sql "$db" <"$schema"
sql "$db" <<'SQL'
INSERT INTO produtograde (id, codproduto, tamanho, cor, qtestoque) VALUES
  (1, 1, 'M', 'azul', 999), (2, 1, 'G', 'azul', 999), (3, 2, 'M', 'verde', 999);
INSERT INTO nfentradas VALUES (1, 'B', '2024-03-01', '10:00:00', '2024-03-01');
INSERT INTO nfentradasitens VALUES (10, 1);
INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (10, 1, 5);
SQL
printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' "$port" "$db" \
  >"$work/tavrino.cnf"
stocks() { sql -N -B "$db" -e "SELECT id, qtestoque FROM produtograde ORDER BY id" | tr '\t\n' ' ,'; }
recomputed() { [ "$(stocks)" = "1 5.000,2 0.000,3 0.000," ]; }

# --- The administrator's own settings, naming another store. ---
"$trap_port" >"$work/trap.log" &
helpers+=($!)
within 10 test -s "$work/trap.log" || fail "the trap port did not start"
mkdir "$work/admin-home"
printf '[client]\nport=%s\n[tavrino]\nhost=127.0.0.1\nport=%s\nuser=loja\ndatabase=lumiera\n' \
  "$(head -1 "$work/trap.log")" "$(head -1 "$work/trap.log")" >"$work/admin-home/.my.cnf"
trapped() { tail -n +2 "$work/trap.log" | wc -l; }

# --- The desktop. ---
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
helpers+=($!)
within 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
helpers+=($!)
# The tray host is started once more if it has not shown itself (seen once on a loaded machine,
# when it came up before the window manager was ready).
tray_host_shown() { xdotool search --onlyvisible --class '^trayer$' >/dev/null 2>&1; }
for attempt in 1 2; do
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >>"$work/trayer.log" 2>&1 &
  helpers+=($!)
  within 10 tray_host_shown && break
  kill "${helpers[-1]}" 2>/dev/null || true
  [ "$attempt" = 2 ] && fail "the tray host did not start: $(cat "$work/trayer.log")"
done

# Run in the background: the job's process is the program itself.
start() {
  exec env -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS -u MYSQL_HOME HOME="$work/admin-home" \
    TAVRINO_DEFAULTS_FILE="$work/tavrino.cnf" \
    XDG_RUNTIME_DIR="$work" "$tavrino" "$@"
}
window() { xdotool search --onlyvisible --name '^Tavrino$' 2>/dev/null | head -1; }
window_shown() { [ -n "$(window)" ]; }
window_hidden() { [ -z "$(window)" ] && ! wmctrl -l | grep -q ' Tavrino$'; }
# The tray icon: the program's only shown window of its class while its own window is hidden.
tray_icon() { xdotool search --onlyvisible --class '^tavrino$' 2>/dev/null | head -1; }
in_tray() { [ -n "$(tray_icon)" ]; }
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
box_shown() { xdotool search --onlyvisible --name '^Atenção$' >/dev/null 2>&1; }
box_gone() { ! box_shown; }

# --- Start: no window, an icon in the tray. ---
start >"$work/tavrino.log" 2>&1 &
app=$!
within 10 in_tray || fail "no tray icon appeared"
icon=$(tray_icon)
sleep 0.5
window_hidden || fail "a window is shown at start"

# --- A click on the tray icon shows the window. ---
for _ in 1 2 3; do
  xdotool mousemove --window "$icon" 8 8
  sleep 0.3
  xdotool click 1
  within 3 window_shown && break
done
window_shown || fail "a click on the tray icon did not show the window"
win=$(window)
xdotool getwindowgeometry "$win" | grep -q 'Geometry: 455x94' ||
  fail "the window is not 455x94: $(xdotool getwindowgeometry "$win")"
sleep 1.2  # a clock tick or two
import -window root "$out/tavrino-window.png"

# --- Minimising hides it; a second start shows it again and gives way. ---
xdotool windowminimize "$win"
within 5 window_hidden || fail "minimising did not hide the window"
running "$app" || fail "the program ended when its window was minimised"
start >>"$work/tavrino.log" 2>&1 &
second=$!
within 10 ended "$second" || fail "a second start did not end by itself"
wait "$second" || fail "a second start ended with status $?"
within 5 window_shown || fail "a second start did not show the running program's window"

# --- "Recalcular" updates the store. ---
xdotool mousemove --window "$win" 45 20
sleep 0.3
xdotool click 1
within 15 recomputed || fail "the store was not recomputed: $(stocks)"
sleep 0.5
import -window root "$out/tavrino-window-after-run.png"

# --- A close attempt is refused with the warning box; the window stays. ---
wmctrl -c Tavrino
within 5 box_shown || fail "a close attempt showed no box"
import -window root "$out/tavrino-close-refused.png"
box=$(xdotool search --onlyvisible --name '^Atenção$' | head -1)
xdotool windowactivate "$box" 2>/dev/null || true
sleep 0.3
xdotool key Return
within 5 box_gone || fail "the close refusal box did not go on OK"
window_shown || fail "the window did not stay after the refused close"
running "$app" || fail "the program ended on a close attempt"

# --- SIGTERM ends it at once; its tray icon goes. ---
kill -TERM "$app"
within 5 ended "$app" || fail "SIGTERM did not end the program"
status=0
wait "$app" || status=$?
app=""
[ "$status" = 0 ] || fail "the program ended with status $status on SIGTERM"
within 5 eval '! in_tray' || fail "the tray icon stayed after the program ended"

[ "$(trapped)" = 0 ] || fail "the program connected to the store named in ~/.my.cnf"

echo "desktop test: passed; screenshots in $out/tavrino-window*.png and $out/tavrino-close-refused.png"
