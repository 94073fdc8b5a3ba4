#!/usr/bin/env bash
# The real program on a desktop without a notification area (openbox with no tray host):
#   the window shows at the start; a minimise leaves it on the taskbar; a second start shows it,
#   every time; when a tray host appears, the icon goes into it, and from then on minimising hides
#   the window into the tray and a click on the icon shows it.
#
#   desktop_notray_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT
source "$(dirname "$0")/desktop_lib.sh"

option_file "$port" "t_desktop_notray_unused"
start_desktop

start_program
expect_shown "the start without a tray"
win=$(window)
import -window root "$out/tavrino-without-tray.png"

for ((round = 1; round <= 5; round++)); do
  xdotool windowminimize "$win"
  within 2 window_on_taskbar || fail "minimise $round did not leave the window on the taskbar"
  sleep 1
  window_on_taskbar || fail "minimise $round: the window did not stay on the taskbar"
  second_start_shows "second start $round"
done

start_tray_host
within 10 in_tray || fail "the icon did not go into the tray that appeared"
minimise "with the tray that appeared"
click_tray_icon
expect_shown "a click on the icon of the tray that appeared"

stop_program
check_trap
echo "$name: passed; screenshot in $out/tavrino-without-tray.png"
