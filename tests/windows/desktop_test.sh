#!/usr/bin/env bash
# The desktop program in wine's own desktop under Xvfb, as a user meets it after signing in: it
# starts hidden with its icon in the notification area; a click on the icon shows the window;
# "Recalcular" takes the gauge to 100 % and every stock right; a second start shows the first
# one's window and ends; a start after the program was killed (its lock left behind) runs at
# once; the session's end during a run ends the program at once and leaves every item whole. The
# store comes from the user's own option file, %APPDATA%\Tavrino\my.ini.
#
#   tests/windows/desktop_test.sh STAGE     (run by tests/windows/run.sh: wine prefix, server)
stage=$(cd "${1:?usage: desktop_test.sh STAGE}" && pwd)
source "$(dirname "$0")/lib.sh"
out=$(dirname "$stage")
program="$stage/tavrino.exe"

# wine's desktop: the taskbar is its bottom 20 pixels, with the notification area at the right
# end, the icon last; a window's frame is wine's own, its client area in the frame's middle
# above the bottom border.
width=800
height=600
icon_x=$((width - 11))
icon_y=$((height - 10))
client_width=455
client_height=94
pids=()
on_exit() {
  local pid
  wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}

db="w_desktop_$$"
items=3000
new_store "$db" "$items"
appdata=$(winepath -u "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')")
mkdir -p "$appdata/Tavrino"
option_lines "$db" >"$appdata/Tavrino/my.ini"
# Every program of the prefix in one desktop, as on a Windows PC.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d tavrino /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v tavrino /d "${width}x${height}" /f >/dev/null
wineserver -w

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
pids+=($!)
within 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# The desktop by itself first, so that its taskbar without the icon is known.
wine explorer "/desktop=tavrino,${width}x${height}" >/dev/null 2>&1 &
pids+=($!)
desktop_up() { xdotool search --name '^tavrino - Wine desktop$' >/dev/null 2>&1; }
within 30 desktop_up || fail "wine's desktop did not come up"
tray_area() { import -window root -crop "60x20+$((width - 60))+$((height - 20))" "$1" 2>/dev/null; }
sleep 2
tray_area "$work/tray-empty.png"
icon_shown() {
  tray_area "$work/tray.png"
  [ "$(compare -metric AE "$work/tray-empty.png" "$work/tray.png" null: 2>&1)" != 0 ]
}

windows_shown() {
  local id
  for id in $(xdotool search --name '^Tavrino$' 2>/dev/null); do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"
  done
  return 0
}
window() { windows_shown | head -1; }
window_shown() { [ -n "$(window)" ]; }
window_hidden() { ! window_shown; }
# The colour of a pixel of the screen, as ImageMagick names it (navy, white, ...).
pixel() { import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | sed -n 2p | awk '{print $NF}'; }

# start_program LOG: the program in the background, its output in LOG.
start_program() {
  wine "$program" >"$1" 2>&1 &
  app=$!
  pids+=("$app")
}

start_program "$work/first.log"
within 30 icon_shown || fail "no icon appeared in the notification area"
sleep 1
window_hidden || fail "a window shows at start"

xdotool mousemove "$icon_x" "$icon_y" click 1
within 15 window_shown || fail "a click on the icon did not show the window"
# The window's place and size on the screen (xdotool's getwindowgeometry counts a child window's
# place twice).
geometry() {
  xwininfo -id "$(window)" | awk -F: '/Absolute upper-left X/ { print "X=" $2 }
    /Absolute upper-left Y/ { print "Y=" $2 } /Width/ { print "WIDTH=" $2 } /Height/ { print "HEIGHT=" $2 }' | tr -d ' '
}
eval "$(geometry)"
border=$(((WIDTH - client_width) / 2))
client_x=$((X + border))
client_y=$((Y + HEIGHT - border - client_height))
import -window root "$out/tavrino-windows-window.png"

[ -n "$(stale_items "$db")" ] || fail "the generated store has no stale stock"
# "Recalcular" at (8, 8) to (83, 33) of the client area; the gauge along its bottom, 25 high.
xdotool mousemove $((client_x + 45)) $((client_y + 20)) click 1
all_right() { [ -z "$(stale_items "$db")" ]; }
within 120 all_right || fail "\"Recalcular\" did not make every stock right"
gauge_x=$((client_x + client_width - 5))
gauge_y=$((client_y + client_height - 12))
gauge_full() { [ "$(pixel "$gauge_x" "$gauge_y")" = navy ]; }
within 15 gauge_full || fail "the gauge is not at 100 %: $(pixel "$gauge_x" "$gauge_y") at its end"
import -window root "$out/tavrino-windows-after-run.png"

# Hidden again by the caption's minimise button; a second start shows the window and ends.
xdotool mousemove $((X + WIDTH - 47)) $((Y + 11)) click 1
within 15 window_hidden || fail "minimising did not hide the window"
second=0
timeout 30 wine "$program" >"$work/second.log" 2>&1 || second=$?
[ "$second" = 0 ] || fail "the second start ended with status $second: $(cat "$work/second.log")"
within 15 window_shown || fail "a second start did not show the first one's window"
[ "$(windows_shown | wc -l)" = 1 ] || fail "more than one window shows"
[ ! -s "$work/first.log" ] || fail "the program said: $(cat "$work/first.log")"

# The program killed leaves its lock file behind; the next start is the session's only one
# at once, with nothing to say, and its icon works.
wine taskkill /F /IM tavrino.exe >/dev/null 2>&1 || fail "could not kill the program"
wait "$app" 2>/dev/null || true
within 10 window_hidden || fail "the killed program's window stayed"
icon_gone() { ! icon_shown; }
within 10 icon_gone || fail "the killed program's icon stayed"
start_program "$work/third.log"
within 30 icon_shown || fail "no icon after a start that followed a killed program"
sleep 1
window_hidden || fail "a window shows at the start after a killed program"
[ ! -s "$work/third.log" ] || fail "the start after a killed program said: $(cat "$work/third.log")"
xdotool mousemove "$icon_x" "$icon_y" click 1
within 15 window_shown || fail "a click on the icon of the start after a killed program showed nothing"

# The session ends (sign-out, shut-down) while a run is on: the program ends by itself, with no
# close box to answer and status 0, and every item is either as it was or recomputed, none half.
# The stock table takes no transactions here, so only a run stopped between two items leaves
# every item whole (a process ended in the middle of an item would leave a partial figure).
sql "$db" -e "ALTER TABLE produtograde ENGINE=MyISAM; UPDATE produtograde SET qtestoque = qtestoque + 1;
              CREATE TABLE antes AS SELECT id, qtestoque FROM produtograde"
items_done() {
  [ "$(sql -N "$db" -e "SELECT count(*) FROM produtograde g JOIN antes a ON a.id = g.id
                         WHERE NOT (g.qtestoque <=> a.qtestoque)")" -gt 0 ]
}
eval "$(geometry)"
client_x=$((X + border))
client_y=$((Y + HEIGHT - border - client_height))
xdotool mousemove $((client_x + 45)) $((client_y + 20)) click 1
within 30 items_done || fail "\"Recalcular\" after a killed program changed nothing"
[ -n "$(stale_items "$db")" ] || fail "the run ended before the session could end in the middle of it"
# wineboot's trace of the messages it sent and the processes it ended, for a failure here.
WINEDEBUG=trace+wineboot wineboot --end-session >"$out/wineboot.log" 2>&1 &
pids+=($!)
ended() { ! kill -0 "$app" 2>/dev/null; }
within 10 ended || fail "the program did not end with the session"
status=0
wait "$app" || status=$?
[ "$status" = 0 ] || fail "the program ended with the session with status $status: $(cat "$work/third.log")"
half=$(sql -N "$db" -e "SELECT g.id FROM produtograde g JOIN antes a ON a.id = g.id
                        JOIN ($(sed 's/;[[:space:]]*$//' "$root/sql/expected-stock.sql")) e ON e.id = g.id
                        WHERE NOT (g.qtestoque <=> a.qtestoque) AND NOT (g.qtestoque <=> e.expected)")
[ -z "$half" ] || fail "items left half written when the session ended: $half"
[ ! -s "$work/third.log" ] || fail "the program said at the session's end: $(cat "$work/third.log")"
echo "$name: passed; screenshots in $out/tavrino-windows-*.png" >&2
