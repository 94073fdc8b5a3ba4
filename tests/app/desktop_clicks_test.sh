#!/usr/bin/env bash
# One click on the tray icon shows the window, every time, on a desktop with openbox and trayer:
#   the program is started 10 times, and one click on its icon right after each start shows the
#   window; then, in one program, the window is minimised and the icon clicked once, 10 times;
#   then, minimised, a second start shows the window, 5 times. And a second start right after the
#   start shows the window, 5 times.
# Each single click or start must show the window within 2 s, and it must still be shown a
# second later. Nothing is clicked twice.
#
#   desktop_clicks_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

option_file "$port" "t_desktop_clicks_unused"
start_desktop
start_tray_host

for ((start = 1; start <= 10; start++)); do
  start_program
  within 10 in_tray || fail "start $start: no tray icon appeared"
  window_hidden || fail "start $start: a window is shown at start"
  click_tray_icon
  expect_shown "start $start, one click"
  stop_program
  within 5 not_in_tray || fail "start $start: the tray icon stayed after the program ended"
done

start_program
within 10 in_tray || fail "no tray icon appeared"
click_tray_icon
expect_shown "the first click"
for ((round = 1; round <= 10; round++)); do
  minimise "minimise $round"
  click_tray_icon
  expect_shown "minimise $round, one click"
done

for ((round = 1; round <= 5; round++)); do
  minimise "second start $round"
  second_start_shows "second start $round"
done

stop_program

for ((start = 1; start <= 5; start++)); do
  start_program
  within 10 in_tray || fail "start $start: no tray icon appeared"
  second_start_shows "a second start right after start $start"
  stop_program
done

check_trap
echo "$name: passed"
