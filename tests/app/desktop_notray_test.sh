#!/usr/bin/env bash
# The real program on a desktop without a notification area (openbox with no tray host):
#   the window shows at the start; a minimise leaves it on the taskbar; a second start shows it,
#   every time, an error box open or not; when a tray host appears, the icon goes into it, and
#   from then on minimising hides the window into the tray and a click on the icon shows it.
#
#   desktop_notray_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

option_file "$port" "t_desktop_notray_unused"
start_desktop

start_program
expect_shown_at_start "the start without a tray"
win=$(window)
import -window root "$out/tavrino-without-tray.png"

for ((round = 1; round <= 5; round++)); do
  xdotool windowminimize "$win"
  within 2 window_on_taskbar || fail "minimise $round did not leave the window on the taskbar"
  sleep 1
  window_on_taskbar || fail "minimise $round: the window did not stay on the taskbar"
  second_start_shows "second start $round"
done

# The full hour comes while the window is minimised, and its run's failure (the store is absent)
# opens the error box: a second start still shows the window, the box open over it.
stop_program
mapfile -t clock < <(clock_at "2024-03-15 13:59:57")
start_program "${clock[@]}"
expect_shown_at_start "the start before the full hour"
xdotool windowminimize "$(window)"
within 2 window_on_taskbar || fail "the minimise before the full hour did not leave the window on the taskbar"
within 10 one_program_box || fail "the full hour's failing run opened $(program_box_count) error boxes"
second_start_shows "a second start with the error box open"
one_program_box || fail "the error box closed when the window showed"
answer_box "$(program_boxes)"
within 2 no_program_box || fail "the error box did not close on OK"

start_tray_host
within 10 in_tray || fail "the icon did not go into the tray that appeared"
minimise "with the tray that appeared"
click_tray_icon
expect_shown "a click on the icon of the tray that appeared"

stop_program
check_trap
echo "$name: passed; screenshot in $out/tavrino-without-tray.png"
