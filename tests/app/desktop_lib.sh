# Shared by the desktop tests, which drive the real program on a virtual desktop of their own.
# Sourced by a test with its arguments:
#
#   TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT   (TAVRINO_TEST_PORT: the private server)
#
# It gives a work folder, a clean-up that stops every process the test started and drops its
# databases on every way out, the virtual desktop (Xvfb, openbox and the trayer tray host), the
# program's option file, and the administrator's own settings in the program's home folder
# (~/.my.cnf naming a trap port, as they would name the real store): nothing may reach that port.
set -euo pipefail

usage="usage: $(basename "$0") TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT"
tavrino=${1:?$usage}
schema=${2:?$usage}
out=${3:?$usage}
trap_port=${4:?$usage}
port=${TAVRINO_TEST_PORT:?TAVRINO_TEST_PORT is not set: run the tests through scripts/test.sh}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=$(basename "$0" .sh)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrino-desktop.XXXXXX")
chmod 700 "$work"
pids=()      # every process started in the background, in order
databases=() # databases to drop
accounts=()  # accounts of the private server to drop
servers=()   # own servers to stop
folders=()   # folders of the test's own outside the work folder, to remove
app=""       # the program under test, while it runs

sql() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot "$@"; }

running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }

# Every way out: stop what was started, newest first (a polite request, then KILL after 2 s),
# reap it, drop the databases and remove the work folder. Nothing here may stop the clean-up.
cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM
  local i pid server
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
  for ((i = 0; i < 20; i++)); do
    local alive=0
    for pid in "${pids[@]}"; do running "$pid" && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for server in "${servers[@]}"; do
    kill -CONT "$(cat "$server/mariadbd.pid" 2>/dev/null)" 2>/dev/null
    "$root/scripts/private-mariadb.sh" stop "$server" >/dev/null 2>&1
  done
  for db in "${databases[@]}"; do sql -e "DROP DATABASE IF EXISTS \`$db\`" 2>/dev/null; done
  for account in "${accounts[@]}"; do sql -e "DROP USER IF EXISTS '$account'@'%'" 2>/dev/null; done
  rm -rf "$work" "${folders[@]}"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "$name: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then desktop_state >&2 || true; fi
  if [ -s "$work/tavrino.log" ]; then
    echo "$name: the program's output, last lines:" >&2
    tail -n 20 "$work/tavrino.log" >&2
  fi
  store_state >&2 || true
  exit 1
}

# What the program's runs came to and what the store's server is doing, for a failure's report:
# the last runs of the history (a click that started no run leaves none) and the sessions of the
# test's own server, if it has one (a run waiting for a lock shows there), asked with a deadline:
# it may be the paused one.
store_state() {
  if [ -f "$work/tavrino.cnf" ]; then
    echo "$name: the program's history, last runs:"
    program_command --history 2>&1 | tail -n 5 | sed 's/^/  /'
  fi
  if [ -n "${own_port:-}" ]; then
    echo "$name: the sessions of the test's own server:"
    timeout 5 mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$own_port" -uroot \
      --connect-timeout=2 -e "SHOW FULL PROCESSLIST" 2>&1 | sed 's/^/  /'
  fi
}

# What the desktop shows of the program's windows, for a failure's report: the window manager's
# list, each window's states and map state, and whether the window shows a little later.
desktop_state() {
  local id
  echo "$name: the window manager's windows:"
  x_query wmctrl -l 2>&1 | sed 's/^/  /'
  echo "$name: the pointer: $(xdotool getmouselocation 2>&1)"
  for id in $(x_query xdotool search --name '^Tavrino$'); do
    echo "$name: window $id:"
    { xprop -id "$id" WM_STATE _NET_WM_STATE; xwininfo -id "$id" | grep 'Map State'; } 2>&1 |
      sed 's/^ */  /'
  done
  sleep 3
  echo "$name: 3 s later the window is $([ -n "$(window)" ] && echo shown || echo "still not shown")"
}

# Checks again every 0.1 s, for up to the given number of seconds, what an action or the
# environment is to bring about.
within() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# x_query COMMAND...: a question about the desktop's windows (xdotool search, wmctrl -l), with
# the answer on standard output. These tools list the windows and then read each one; a window
# destroyed in between (a box that has just closed, its frame that the window manager takes down
# a moment later) ends the tool with X's BadWindow error and a partial answer or none, which would
# read as "no such window". That is the desktop changing under the question, not an answer: it is
# asked again, for up to 2 s.
x_query() {
  local i status
  for ((i = 0; i < 20; i++)); do
    status=0
    "$@" >"$work/x-query.out" 2>"$work/x-query.err" || status=$?
    if ! grep -qE 'Bad(Window|Drawable)' "$work/x-query.err"; then
      cat "$work/x-query.out"
      return "$status"
    fi
    sleep 0.1
  done
  echo "$name: $* kept failing for 2 s: $(cat "$work/x-query.err")" >&2
  return 1
}

# Starts a helper in the background; it is stopped on the way out.
helper() {
  "$@" &
  pids+=($!)
}

# --- The store. ---

# make_store CLIENT DB ITEMS: a store of ITEMS grid items at a stale stock of 999 on the server
# CLIENT (a function like sql) talks to; item 1 has an invoice entry of 5, so a run leaves 5 and
# zeros.
make_store() {
  local client=$1 db=$2 items=$3
  [ "$client" != sql ] || databases+=("$db")
  "$client" -e "CREATE DATABASE \`$db\`"
  "$client" "$db" <"$schema"
  "$client" "$db" <<SQL
INSERT INTO produtograde (id, codproduto, tamanho, cor, qtestoque)
  SELECT seq, seq, 'M', 'azul', 999 FROM seq_1_to_$items;
INSERT INTO nfentradas VALUES (1, 'B', '2024-03-01', '10:00:00', '2024-03-01');
INSERT INTO nfentradasitens VALUES (10, 1);
INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (10, 1, 5);
SQL
}

# recomputed CLIENT DB: every item of a store made by make_store has its stock recomputed.
recomputed() {
  [ "$("$1" -N -B "$2" -e "SELECT COUNT(*) FROM produtograde WHERE qtestoque <> IF(id = 1, 5, 0)")" = 0 ]
}

# option_file PORT DB [LINE...]: the program's option file.
option_file() {
  local port=$1 db=$2
  shift 2
  {
    printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' "$port" "$db"
    for line in "$@"; do printf '%s\n' "$line"; done
  } >"$work/tavrino.cnf"
}

# own_server: starts a MariaDB server of the test's own, one it may pause or stop, into
# $own_port and $own_pid; own_sql talks to it.
own_server() {
  local dir="$work/own-server"
  servers+=("$dir")
  own_port=$("$root/scripts/private-mariadb.sh" start "$dir" </dev/null 2>"$work/own-server.log") ||
    fail "the test's own server did not start: $(cat "$work/own-server.log")"
  own_pid=$(cat "$dir/mariadbd.pid")
}
own_sql() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$own_port" -uroot "$@"; }

# --- The administrator's own settings, naming another store. ---
helper "$trap_port" >"$work/trap.log" 2>&1 </dev/null
within 10 test -s "$work/trap.log" || fail "the trap port did not start"
mkdir "$work/admin-home"
printf '[client]\nport=%s\n[tavrino]\nhost=127.0.0.1\nport=%s\nuser=loja\ndatabase=lumiera\n' \
  "$(head -1 "$work/trap.log")" "$(head -1 "$work/trap.log")" >"$work/admin-home/.my.cnf"
trapped() { tail -n +2 "$work/trap.log" | wc -l; }
check_trap() {
  [ "$(trapped)" = 0 ] || fail "the program connected to the store named in ~/.my.cnf"
}

# --- The desktop. ---

start_desktop() {
  helper Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$work/display" >/dev/null 2>"$work/xvfb.log" </dev/null
  xvfb=${pids[-1]}
  within 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display")"
  helper openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null
  within 10 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"
}
wm_running() { wmctrl -m >/dev/null 2>&1; }

# The tray host is started once more if it has not shown itself (seen once on a loaded machine,
# when it came up before the window manager was ready): the environment's failure, not the
# program's.
start_tray_host() {
  local attempt
  for attempt in 1 2; do
    helper trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
      >>"$work/trayer.log" 2>&1 </dev/null
    within 10 tray_host_shown && return 0
    kill "${pids[-1]}" 2>/dev/null || true
  done
  fail "the tray host did not start: $(cat "$work/trayer.log")"
}
tray_host_shown() { x_query xdotool search --onlyvisible --class '^trayer$' >/dev/null; }

# --- The program. ---

runtime="$work/runtime"
mkdir -m 700 "$runtime"
launcher=() # a command the program is started under (setpriv, say)

# The program's clock, faked by libfaketime (its timers keep real time): clock_at TIME gives the
# settings that start it at TIME. A sanitizer build wants its runtime first among the loaded
# libraries; libfaketime comes first here, which it bears when told not to check. Unless a test
# sets its own, the clock starts far from a full hour, so that no hourly run (and no error box of
# one, the test's store being absent) falls into a test by chance. The settings come after the
# launcher: libfaketime names its shared memory by the process, and a launcher that changes the
# user would leave the program one it may not open.
faketime_library=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -1)
[ -n "$faketime_library" ] || fail "libfaketime is not installed (scripts/setup.sh installs it)"
clock_at() {
  printf '%s\n' LD_PRELOAD="$faketime_library" FAKETIME="@$1" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
}
mapfile -t default_clock < <(clock_at "2024-03-15 10:20:00")

# The program's command line with the desktop program's settings and history (in the
# administrator's home folder, as the program keeps it by default).
program_command() {
  env -u XDG_DATA_HOME -u STATE_DIRECTORY HOME="$work/admin-home" \
    TAVRINO_DEFAULTS_FILE="$work/tavrino.cnf" "$tavrino" "$@"
}

# start_program [VAR=VALUE...]: starts the program in the background into $app, with these settings
# over the default clock's; its output goes to the test's log. A later start while one runs is a
# second start ($second).
launch() {
  (exec env -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS -u MYSQL_HOME -u SESSION_MANAGER \
    -u XDG_DATA_HOME -u STATE_DIRECTORY \
    HOME="$work/admin-home" TAVRINO_DEFAULTS_FILE="$work/tavrino.cnf" XDG_RUNTIME_DIR="$runtime" \
    "${launcher[@]}" env "${default_clock[@]}" "$@" "$tavrino") >>"$work/tavrino.log" 2>&1 </dev/null &
  pids+=($!)
}
start_program() {
  launch "$@"
  app=${pids[-1]}
}
start_second() {
  launch "$@"
  second=${pids[-1]}
}

# stop_program: SIGTERM, and the program is gone within 2 s with status 0.
stop_program() {
  kill -TERM "$app"
  within 2 ended "$app" || fail "SIGTERM did not end the program within 2 s"
  local status=0
  wait "$app" || status=$?
  app=""
  [ "$status" = 0 ] || fail "the program ended with status $status on SIGTERM"
}

# Visible windows whose title is exactly the one given (xdotool's search ignores case).
windows_named() {
  local id
  for id in $(x_query xdotool search --onlyvisible --name "^$1\$"); do
    if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ]; then echo "$id"; fi
  done
  return 0
}
window() { windows_named Tavrino | head -1; }
# shown_window WHAT: the shown window, which WHAT acts on; without one the test fails (xdotool
# given no window would act wherever the pointer happens to be).
shown_window() {
  local id
  id=$(window)
  [ -n "$id" ] || fail "$1: the window is not shown"
  echo "$id"
}
window_shown() { [ -n "$(window)" ]; }
# Whether the window manager manages a window of exactly this title (wmctrl -l: id, desktop, host,
# then the title).
managed() { x_query wmctrl -l | awk '{ $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' | grep -qxF -- "$1"; }
# Hidden: not shown and not managed by the window manager either (no taskbar entry).
window_hidden() { [ -z "$(window)" ] && ! managed Tavrino; }
# Minimised to the taskbar: managed by the window manager, not shown.
window_on_taskbar() { [ -z "$(window)" ] && managed Tavrino; }
# Boxes titled with the program's name as the executable has it (the error box, say), among the
# windows the window manager manages (the tray icon, also called so, is not one of them).
# A list that could not be had is no count, least of all a count of none.
program_boxes() { x_query wmctrl -l | awk -v title="$(basename "$tavrino")" '$NF == title { print $1 }'; }
program_box_count() {
  local boxes
  boxes=$(program_boxes) || return 1
  grep -c . <<<"$boxes" || true
}
one_program_box() { local count; count=$(program_box_count) && [ "$count" = 1 ]; }
no_program_box() { local count; count=$(program_box_count) && [ "$count" = 0 ]; }
# answer_box ID: OK on a box, as the user would: the box becomes active and takes Return.
answer_box() {
  xdotool windowactivate --sync "$1" || fail "the box $1 could not be activated"
  xdotool key Return
}
# box_text ID: the text of a box as the user selects it: a triple click on its text selects it
# whole, into the primary selection.
box_text() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool windowactivate --sync "$1" || fail "the box $1 could not be activated"
  xdotool mousemove --window "$1" $((WIDTH / 2)) 30 click --repeat 3 --delay 80 1
  sleep 0.3
  xclip -o -selection primary 2>/dev/null || true
}
# The tray icon: the program's small window (the others are the window and its boxes).
tray_icon() {
  local id WIDTH HEIGHT
  for id in $(x_query xdotool search --onlyvisible --class '^tavrino$'); do
    WIDTH="" HEIGHT=""
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    if [ "${WIDTH:-999}" -le 48 ] && [ "${HEIGHT:-999}" -le 48 ]; then
      echo "$id"
      return 0
    fi
  done
  return 0
}
in_tray() { [ -n "$(tray_icon)" ]; }
not_in_tray() { ! in_tray; }

# One left click on the tray icon.
click_tray_icon() {
  local icon
  icon=$(tray_icon)
  [ -n "$icon" ] || fail "no tray icon to click"
  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click 1
}

# A program just started shows its window within 10 s (starting a process is the machine's work,
# slow on a loaded one) and it is still shown a second later.
expect_shown_at_start() {
  within 10 window_shown || fail "$1: the window did not show within 10 s of the start"
  sleep 1
  window_shown || fail "$1: the window showed but did not stay"
}

# The window shows within 2 s and is still shown a second later.
expect_shown() {
  within 2 window_shown || fail "$1: the window did not show within 2 s"
  sleep 1
  window_shown || fail "$1: the window showed but did not stay"
}

# minimise WHAT: the user's minimise hides the shown window into the tray; the program runs on.
minimise() {
  local id
  id=$(shown_window "$1: minimising")
  xdotool windowminimize "$id"
  within 2 window_hidden || fail "$1: minimising did not hide the window"
  running "$app" || fail "$1: the program ended when its window was minimised"
}

# second_start_shows WHAT: a second start ends by itself, with status 0, and the running program's
# window shows.
second_start_shows() {
  start_second
  within 10 ended "$second" || fail "$1: the second start did not end by itself"
  wait "$second" || fail "$1: the second start ended with status $?"
  expect_shown "$1"
}

# The tray icon's menu: a right click on the icon opens it; menu_item N chooses its Nth item (1
# "Abrir", 2 "Recalcular agora", 3 "Configurações…", 4 "Histórico…", 5 "Explicar estoque…") with
# the keyboard, as the menu has the keyboard once it shows.
# The menu is the program's window that the window manager does not manage (override-redirect),
# larger than the icon and higher than a tooltip.
menu_shown() {
  local id WIDTH HEIGHT
  for id in $(x_query xdotool search --onlyvisible --class '^tavrino$'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    WIDTH="" HEIGHT=""
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    [ "${WIDTH:-0}" -gt 48 ] && [ "${HEIGHT:-0}" -gt 48 ] && return 0
  done
  return 1
}
menu_item() {
  local icon i
  icon=$(tray_icon)
  [ -n "$icon" ] || fail "no tray icon to right-click"
  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click 3
  within 5 menu_shown || fail "a right click on the tray icon showed no menu"
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
  within 5 menu_gone || fail "the menu did not close on its item"
}
menu_gone() { ! menu_shown; }

# The settings dialog.
dialog() { windows_named "Configurações do Tavrino" | head -1; }
dialog_shown() { [ -n "$(dialog)" ]; }
dialog_gone() { ! dialog_shown; }
# The dialog takes the keyboard; its first field, the server, has it.
focus_dialog() {
  xdotool windowactivate --sync "$(dialog)" || fail "the settings dialog could not be activated"
}
# In the field that has the keyboard: what it holds is replaced by text; then Tab to the next.
replace_field() {
  xdotool key ctrl+a
  [ -z "$1" ] || xdotool type --delay 20 -- "$1"
  xdotool key Tab
}

# One click on the window's "Recalcular".
click_recalcular() {
  local id
  id=$(shown_window "a click on \"Recalcular\"")
  xdotool mousemove --window "$id" 45 20
  sleep 0.3
  xdotool click 1
}
