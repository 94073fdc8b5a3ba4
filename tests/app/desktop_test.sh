#!/usr/bin/env bash
# The real program on a virtual desktop of its own (Xvfb, openbox and the trayer tray host),
# against a store on the private server:
#   it starts with no window and an icon in the tray; a click on the icon shows the window;
#   minimising hides it; a second start shows it again and ends; "Recalcular" updates the store,
#   and during that run a minimise and a click on the icon work as ever; a close attempt is
#   refused, and after it too the window minimises and comes back; "Histórico…" in the tray
#   icon's menu opens the history window with that run, which the command line lists too;
#   "Explicar estoque…" opens the ledger window, and the command line explains an item;
#   SIGTERM ends it at once and its tray icon goes.
# Every click is made once: a click that must show the window shows it within 2 s, and it is still
# shown a second later. Screenshots of the shown window are left in the output folder.
#
#   desktop_test.sh TAVRINO SCHEMA_SQL OUTPUT_DIR TRAP_PORT   (TAVRINO_TEST_PORT: the private server)
source "$(dirname "$0")/desktop_lib.sh"

# A store big enough for a run to take a few seconds.
items=6000
db="t_desktop_$$"
make_store sql "$db" "$items"
option_file "$port" "$db"
stock() { sql -N -B "$db" -e "SELECT qtestoque FROM produtograde WHERE id = $1"; }
run_started() { [ "$(stock 1)" = 5.000 ]; }
run_finished() { [ "$(stock "$items")" = 0.000 ]; }

start_desktop
start_tray_host

box_shown() { [ -n "$(windows_named Atenção)" ]; }
box_gone() { ! box_shown; }

# --- Start: no window, an icon in the tray. ---
start_program
within 10 in_tray || fail "no tray icon appeared"
sleep 0.5
window_hidden || fail "a window is shown at start"

# --- A click on the tray icon shows the window. ---
click_tray_icon
expect_shown "a click on the tray icon"
win=$(window)
xdotool getwindowgeometry "$win" | grep -q 'Geometry: 455x94' ||
  fail "the window is not 455x94: $(xdotool getwindowgeometry "$win")"
import -window root "$out/tavrino-window.png"

# --- Minimising hides it; a second start shows it again and gives way. ---
minimise "the first minimise"
second_start_shows "a second start"

# --- "Recalcular" updates the store; during the run the window minimises and comes back. ---
click_recalcular
within 5 run_started || fail "a click on \"Recalcular\" started no run"
minimise "during a run"
click_tray_icon
run_finished && fail "the run was over before the click on the icon: the store is too small"
expect_shown "a click on the tray icon during a run"
within 60 recomputed sql "$db" || fail "the store was not recomputed"
import -window root "$out/tavrino-window-after-run.png"

# --- A close attempt is refused with the warning box; the window stays. ---
wmctrl -c Tavrino
within 5 box_shown || fail "a close attempt showed no box"
import -window root "$out/tavrino-close-refused.png"
answer_box "$(windows_named Atenção | head -1)"
within 5 box_gone || fail "the close refusal box did not go on OK"
window_shown || fail "the window did not stay after the refused close"
running "$app" || fail "the program ended on a close attempt"
minimise "after the refused close"
click_tray_icon
expect_shown "a click on the tray icon after the refused close"

# --- "Histórico…" in the tray icon's menu opens the history, which has the run. ---
history_shown() { [ -n "$(windows_named "Histórico do Tavrino")" ]; }
menu_item 4
within 5 history_shown || fail "\"Histórico…\" in the tray icon's menu showed no history window"
sleep 1
import -window root "$out/tavrino-history.png"
runs=$(program_command --history) || fail "tavrino --history failed: $runs"
[ "$(grep -c . <<<"$runs")" = 1 ] || fail "the history has not one run: $runs"
[ "$(cut -f4,9 <<<"$runs")" = "botão Recalcular	concluída" ] ||
  fail "the history's run is not the button's, done: $runs"
[ "$(cut -f7,8 <<<"$runs")" = "$items	$items" ] || fail "the history's run did not change every item: $runs"
[ "$(program_command --history --run=1 | head -1)" = "1	999.000	5.000	-994.000" ] ||
  fail "the history's first item is not item 1 from 999 to 5: $(program_command --history --run=1 | head -3)"

# --- "Explicar estoque…" in the tray icon's menu opens the ledger window; the command line
# explains the same item. ---
ledger_shown() { [ -n "$(windows_named "Explicar estoque")" ]; }
menu_item 5
within 5 ledger_shown || fail "\"Explicar estoque…\" in the tray icon's menu showed no ledger window"
sleep 1
import -window root "$out/tavrino-ledger.png"
ledger=$(program_command --explain --item=1) || fail "tavrino --explain --item=1 failed: $ledger"
[ "$(tail -2 <<<"$ledger")" = "recalculado	5.000
gravado	5.000" ] || fail "the ledger of item 1 does not end at 5: $ledger"

# --- SIGTERM ends it at once; its tray icon goes. ---
stop_program
within 5 not_in_tray || fail "the tray icon stayed after the program ended"

check_trap
echo "$name: passed; screenshots in $out/tavrino-window*.png, $out/tavrino-close-refused.png, $out/tavrino-history.png and $out/tavrino-ledger.png"
