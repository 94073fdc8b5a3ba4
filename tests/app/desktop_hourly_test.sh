#!/usr/bin/env bash
# The real program's hourly run with the store down, its clock running 600 times as fast (an hour
# every 6 s, faked by libfaketime; the program's timers keep real time):
#   the first failure opens the error box, and the failures of the later hours while it is open
#   open no more; runs go on starting at every full hour, so when the store comes back the next
#   hour's run recomputes it, with the box still open.
#
#   desktop_hourly_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

own_server
db=t_hourly
make_store own_sql "$db" 3
option_file "$own_port" "$db"

# The store goes down.
"$root/scripts/private-mariadb.sh" stop "$work/own-server" >/dev/null

start_desktop
start_tray_host
mapfile -t clock < <(clock_at "2024-03-15 13:59:00 x600")
start_program "${clock[@]}"
within 10 in_tray || fail "no tray icon appeared"

# 14:00 comes 0.1 s after the start, and another full hour every 6 s.
within 5 one_program_box || fail "the 14:00 run's failure opened $(program_box_count) error boxes"
for ((second = 0; second < 20; second++)); do
  sleep 1
  one_program_box || fail "$(program_box_count) error boxes were open after $second s of failing hourly runs"
done
import -window root "$out/tavrino-error-box.png"

# The store comes back on its port: the next hour's run recomputes it.
"$root/scripts/private-mariadb.sh" start "$work/own-server" --port="$own_port" \
  >/dev/null 2>>"$work/own-server.log" || fail "the store did not come back: $(cat "$work/own-server.log")"
within 15 recomputed own_sql "$db" || fail "no run recomputed the store after it came back"
one_program_box || fail "$(program_box_count) error boxes were open after the store came back"
running "$app" || fail "the program ended"

stop_program
check_trap
echo "$name: passed; screenshot in $out/tavrino-error-box.png"
