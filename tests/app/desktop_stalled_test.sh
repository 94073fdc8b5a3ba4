#!/usr/bin/env bash
# The real program against a store server that stops answering in the middle of a run (the
# test's own server, paused with SIGSTOP), on a virtual desktop with a tray:
#   SIGTERM, SIGINT and SIGHUP end the program within 2 s all the same;
#   with read-timeout=2 in its option file, the run ends with the error box after the read
#   time-out, and the box says so in Portuguese: where the run stopped, the server that stopped
#   answering and the time-out that ran out; once the server answers again one click on
#   "Recalcular" recomputes the store;
#   the end of the desktop session (its display goes away) ends the program within 2 s all the
#   same.
#
#   desktop_stalled_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

own_server
# A store big enough for a run to take a few seconds.
items=6000
db=t_stalled
make_store own_sql "$db" "$items"
stock() { own_sql -N -B "$db" -e "SELECT qtestoque FROM produtograde WHERE id = $1"; }
run_started() { [ "$(stock 1)" = 5.000 ]; }
own_server_answers() { own_sql --connect-timeout=2 -N -e "SELECT 1" >/dev/null 2>&1; }

start_desktop
start_tray_host

# stall_a_run WHAT: the program shows its window, a click on "Recalcular" starts a run, and the
# server stops answering in the middle of it.
stall_a_run() {
  own_sql "$db" -e "UPDATE produtograde SET qtestoque = 999"
  start_program
  within 10 in_tray || fail "$1: no tray icon appeared"
  click_tray_icon
  expect_shown "$1"
  click_recalcular
  within 5 run_started || fail "$1: a click on \"Recalcular\" started no run"
  [ "$(stock "$items")" = 999.000 ] || fail "$1: the run was over before the server stalled"
  stalled_at=$(date +%s%3N)
  kill -STOP "$own_pid"
  sleep 0.5 # the program waits for the server's answer by now
}

# ends_within_2s HOW STATUS: the program, its run stalled, is gone within 2 s with that status.
ends_within_2s() {
  within 2 ended "$app" || fail "$1 did not end the program within 2 s of a stalled server"
  local status=0
  wait "$app" || status=$?
  app=""
  [ "$status" = "$2" ] || fail "$1 ended the program with status $status, not $2"
  kill -CONT "$own_pid"
}

option_file "$own_port" "$db"
for signal in TERM INT HUP; do
  stall_a_run "SIG$signal"
  kill -"$signal" "$app"
  ends_within_2s "SIG$signal" $((128 + $(kill -l "$signal")))
done
grep -q 'tavrino: encerrado sem esperar mais' "$work/tavrino.log" ||
  fail "the program did not say that it ended without waiting: $(cat "$work/tavrino.log")"

option_file "$own_port" "$db" "read-timeout=2"
stall_a_run "a stalled server with read-timeout=2"
within 30 one_program_box || fail "the stalled run showed no error box within 30 s"
waited=$(($(date +%s%3N) - stalled_at))
echo "$name: the error box came $waited ms after the server stalled"
# The statement under way was sent a moment before the stall at the most.
[ "$waited" -ge 1900 ] || fail "the error box came before the read time-out"
[ "$waited" -lt 15000 ] || fail "the error box came $waited ms after the server stalled"
import -window root "$out/tavrino-stalled-server.png"
box=$(box_text "$(program_boxes)")
# The server stalls at any statement of an item, its commit too: then the item may be saved.
said="O recálculo parou (na|ao salvar a) grade [0-9]+: o servidor 127\.0\.0\.1, porta $own_port, \
parou de responder no banco \"$db\": nenhuma resposta em 2 s, o limite de espera \(read-timeout\)\. \
(As grades antes dela estão salvas com o novo estoque e as demais ficaram como estavam|A resposta \
do servidor se perdeu: o novo estoque dela pode ter sido salvo ou não\. As grades antes dela estão \
salvas e as seguintes ficaram como estavam); o próximo recálculo termina o trabalho\. Confira se o \
MySQL/MariaDB está travado ou sobrecarregado \(Lost connection to server during query\)\."
grep -qxE -- "$said" <<<"$box" || fail "the error box said: $box"
kill -CONT "$own_pid"
within 10 own_server_answers || fail "the test's own server did not answer within 10 s of SIGCONT"
answer_box "$(program_boxes)"
within 5 no_program_box || fail "the error box did not go on OK"
click_recalcular
within 60 recomputed own_sql "$db" || fail "the run after the server came back did not recompute the store"
stop_program

stall_a_run "the end of the session"
kill -TERM "$xvfb"
ends_within_2s "the end of the display" 1

check_trap
echo "$name: passed"
