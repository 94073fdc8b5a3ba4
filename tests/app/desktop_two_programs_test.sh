#!/usr/bin/env bash
# Two programs on two desktops of their own, one store, the same full hour (their clocks faked by
# libfaketime to reach 14:00:00 a few seconds after they start): one of them recalculates the store,
# the other leaves the hour to it. Every stock comes out right, and only one program sends updates.
#
#   desktop_two_programs_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"


# A store whose run takes a few seconds, so that the two full hours meet it.
items=6000
db="t_two_$$"
make_store sql "$db" "$items"
option_file "$port" "$db"

start_desktop
first_display=$DISPLAY
helper Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
  3>"$work/display2" >/dev/null 2>"$work/xvfb2.log" </dev/null
within 10 test -s "$work/display2" || fail "the second Xvfb did not start: $(cat "$work/xvfb2.log")"
second_display=":$(cat "$work/display2")"

mapfile -t clock < <(clock_at "2024-03-15 13:59:57")
start_program DISPLAY="$first_display" "${clock[@]}"
first=$app
start_second DISPLAY="$second_display" "${clock[@]}"

# Each program's connection sends its try for the store lock first; the general log gives each
# program's statements by its connection.
lock_try="SELECT GET_LOCK('tavrino.$db', 0)"
sessions() {
  sql -N -B -e "SELECT DISTINCT thread_id FROM mysql.general_log
                WHERE command_type = 'Query' AND argument = \"$lock_try\""
}
both_tried() { [ "$(sessions | grep -c .)" = 2 ]; }
within 15 both_tried || fail "the two programs did not both try for the store at 14:00"
within 30 recomputed sql "$db" || fail "the store was not recomputed"

runs=0
for session in $(sessions); do
  counts=$(sql -N -B -e "SELECT SUM(argument = 'select id from produtograde'),
                                SUM(argument LIKE 'update produtograde%')
                         FROM mysql.general_log WHERE thread_id = $session AND command_type = 'Query'")
  read -r lists updates <<<"$counts"
  case "$lists" in
    1) runs=$((runs + 1)); [ "$updates" -ge "$items" ] || fail "the run sent only $updates updates" ;;
    0) [ "$updates" = 0 ] || fail "the program that left the hour sent $updates updates" ;;
    *) fail "one program ran $lists times" ;;
  esac
done
[ "$runs" = 1 ] || fail "$runs programs recalculated the store at 14:00"
recomputed sql "$db" || fail "a stock is wrong after the two programs' hour"

running "$first" || fail "the first program ended"
running "$second" || fail "the second program ended"
stop_program
app=$second
stop_program
check_trap
echo "$name: passed"
