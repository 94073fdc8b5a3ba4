#!/usr/bin/env bash
# Benchmark of the history of runs, on a private MariaDB server that flushes its log at every
# commit, as a store's server does:
#
# - what keeping the history costs a set engine's run over 100,000 items whose every stock
#   changes: runs with and without the history taking turns, and the time spent in the history
#   itself (its start, its items, its end);
# - what the statement engine's added read (an item's stock before it, and after it in a column
#   that is not DECIMAL) costs its run: a run's statement stream replayed, timed statement by
#   statement, the reads' share of the whole (a stream replayed without them differs from one
#   with them by less than the flushes of a durable server vary from one replay to the next);
# - the history window with a year of hourly runs (8,760 runs, 1,000,000 changed items): its time
#   to open, offscreen, and its reads.
#
#   scripts/bench-history.sh                 ITEMS=100000 STATEMENT_ITEMS=10000 ROUNDS=5
#   PARTS="statements window" scripts/bench-history.sh      some of the three (set statements
#                                                           window)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
items=${ITEMS:-100000}
statement_items=${STATEMENT_ITEMS:-10000}
rounds=${ROUNDS:-5}
parts=" ${PARTS:-set statements window} "

bench_build tavrino_bench tavrino_history_bench
bench="$build/bench/tavrino_bench"

work="$build/bench-history"
rm -rf "$work"
bench_server "$work" 2G
# Server and client on one core, as scripts/bench.sh does: a run is a ping-pong of statements.
bench_pin

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- The set engine, every item changing. ---
if [[ $parts == *" set "* ]]; then
"$root/scripts/make-store.sh" --port "$port" --database history_set --items "$items"
options=$(options_for history_set set)
without="" with="" spent="" changed=""
for round in $(seq 1 "$rounds"); do
  "${client[@]}" history_set -e "UPDATE produtograde SET qtestoque = 999999"
  out=$($bench run --options "$options")
  without=$(min "$without" "$(value seconds "$out")")
  "${client[@]}" history_set -e "UPDATE produtograde SET qtestoque = 999999"
  rm -f "$work"/history-*.sqlite*
  out=$($bench run --options "$options" --history "$work/history-$round.sqlite")
  with=$(min "$with" "$(value seconds "$out")")
  spent=$(min "$spent" "$(value history_seconds "$out")")
  changed=$(value written "$out")
done
awk -v n="$items" -v c="$changed" -v a="$without" -v b="$with" -v h="$spent" 'BEGIN{
  printf "set engine, %d items, %d changed: %.3f s without the history, %.3f s with it (%+.1f %%);\n", n, c, a, b, (b-a)/a*100
  printf "  time in the history itself: %.4f s, %.1f %% of the run without it (goal <= 5 %%)\n", h, h/a*100 }'
fi

# --- The statement engine's added reads. ---
if [[ $parts == *" statements "* ]]; then
"$root/scripts/make-store.sh" --port "$port" --database history_statements --items "$statement_items"
options=$(options_for history_statements statements)
"${client[@]}" history_statements -e "UPDATE produtograde SET qtestoque = id % 37"
$bench run --options "$options" --capture "$work/statements.stmts" >/dev/null
shares=""
for _ in $(seq 1 "$rounds"); do
  out=$($bench replay --options "$options" --statements "$work/statements.stmts" --by-kind)
  share=$(awk -v total="$(value seconds "$(head -n 1 <<<"$out")")" \
    '/SELECT qtestoque FROM produtograde/ { reads += $1 * $3 / 1e6 }
     END { printf "%.1f", reads / total * 100 }' <<<"$out")
  shares="$shares $share"
  echo "  replay: $(value seconds "$(head -n 1 <<<"$out")") s, the reads $share %"
done
awk -v n="$statement_items" -v s="$shares" 'BEGIN{
  k = split(s, v, " "); lo = v[1]; hi = v[1]
  for (i = 2; i <= k; i++) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
  printf "statement engine, %d items: the reads of the stock %.1f to %.1f %% of its run (goal <= 10 %%)\n", n, lo, hi }'
fi

# --- The history window with a year of hourly runs. ---
if [[ $parts == *" window "* ]]; then
mkdir -p "$work/window"
out=$(QT_QPA_PLATFORM=offscreen "$build/bench/tavrino_history_bench" "$work/window" 2>/dev/null)
echo "history window, $(value runs "$out") runs and 1,000,000 changed items:" \
  "shown in $(value shown_seconds "$out") s, filled in $(value open_seconds "$out") s;" \
  "a run chosen $(value choose_seconds "$out") s; the items that change most $(value most_seconds "$out") s;" \
  "an item over the year $(value item_seconds "$out") s; a run of 100,000 items written $(value write_seconds "$out") s"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
