#!/usr/bin/env bash
# Benchmark: both engines over generated stores on a private MariaDB server that flushes its log
# at every commit, as a store's server does.
#
# For each size: the set engine's first run over the generator's stale stocks and a second run
# right after it; then, with the stale stocks back, the statement engine's run and the bare limit
# of that engine (the same statement stream, captured from a run, sent by a minimal libmariadb
# loop), and the same stream without its transaction lines, each statement committed by itself
# as the statement engine sent them before it wrote an item per transaction. For the big sizes
# the set engine alone. Then a store with a long history (few items, many order lines): the set
# engine's runs and the check, as it reads now and as it read a batch of items at a time before.
#
#   scripts/bench.sh                        sizes 1000 10000 100000, the set engine at 1000000,
#                                           the long history of 200 items and 2,000,000 order lines
#   SIZES="1000 10000" BIG_SIZES="" ROUNDS=3 scripts/bench.sh
#   SET_ROUNDS=5 ...                        the set engine's runs, the best of (default 3)
#   NOINDEX_SIZES="1000 2000" ...           the statement engine on stores without the movement
#                                           tables' indexes (empty: skipped, the default)
#   BEFORE=REV ...                          also the statement engine of an earlier revision of
#                                           the program (a commit, a tag), on the same stores
#   LONG_HISTORY="200 2000000" ...          items and order lines of the long history (empty:
#                                           skipped); SIZES="" BIG_SIZES="" for it alone
#   OLD_SHAPE=1 ...                         the stores in the shape of an older store (make-store.sh
#                                           --old-shape: line tables without a primary key, the
#                                           stock DECIMAL(15,3), more exchanges and cancelled orders)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
sizes=${SIZES-1000 10000 100000}
big_sizes=${BIG_SIZES-1000000}
rounds=${ROUNDS:-1}
# The set engine's runs are short, and a short run moves more with what else the machine does:
# the best of a few.
set_rounds=${SET_ROUNDS:-3}
noindex_sizes=${NOINDEX_SIZES-}
long_history=${LONG_HISTORY-200 2000000}
shape=()
[ "${OLD_SHAPE:-0}" = 1 ] && shape=(--old-shape)

bench_build tavrino_bench
bench="$build/bench/tavrino_bench"

work="$build/bench-work"
rm -rf "$work/options" "$work"/*.stmts

# The earlier revision's benchmark tool, built from its own sources in a folder of its own.
before=${BEFORE-}
bench_before=""
if [ -n "$before" ]; then
  rm -rf "$work/before-src"
  mkdir -p "$work/before-src"
  git -C "$root" archive "$before" | tar -x -C "$work/before-src"
  cmake -S "$work/before-src" -B "$work/before-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVRINO_BUILD_BENCHMARKS=ON -DTAVRINO_BUILD_TESTS=OFF -DTAVRINO_BUILD_APP=OFF >/dev/null
  cmake --build "$work/before-build" -j "$(nproc)" --target tavrino_bench >/dev/null
  bench_before="$work/before-build/bench/tavrino_bench"
fi
bench_server "$work" 4G
bench_pin
[ -z "$bench_before" ] || bench_before="taskset -c $cpu $bench_before"

wrong_stocks() {
  "${client[@]}" -N "$1" -e "
    SELECT COUNT(*) FROM produtograde g JOIN ($(sed 's/ORDER BY g.id//' "$root/sql/expected-stock.sql")) e
      ON e.id = g.id WHERE g.qtestoque <> e.expected"
}

# The generator's stale stocks, for a first run that has every item to put right.
stale_stocks() { "${client[@]}" "$1" -e "UPDATE produtograde SET qtestoque = id % 37"; }

# The set engine's first and second run over a freshly stale store, the best of set_rounds: prints
# "first second written_first written_second peak_rss_kb longest_gap_ms".
set_runs() {
  local db=$1 options first="" second="" w1="" w2="" rss=0 gap=0 out runs
  options=$(options_for "$db" set)
  for _ in $(seq 1 "$set_rounds"); do
    stale_stocks "$db"
    # The second run on the first one's connection, as the window's next run is.
    runs=$($bench run --options "$options" --runs 2)
    out=$(sed -n 1p <<<"$runs")
    first=$(min "$first" "$(value seconds "$out")"); w1=$(value written "$out")
    gap=$(max "$gap" "$(value longest_gap_ms "$out")")
    out=$(sed -n 2p <<<"$runs")
    second=$(min "$second" "$(value seconds "$out")"); w2=$(value written "$out")
    rss=$(max "$rss" "$(value peak_rss_kb "$out")")
  done
  echo "$first $second $w1 $w2 $rss $gap"
}

declare -A set_first set_second statements_s bare_s
[ -n "$sizes$big_sizes" ] && printf '\n%-9s %13s %11s %9s %13s %11s %11s %9s %9s %12s %10s %10s %8s %6s\n' items \
  "before s" "statements s" "bare s" "bare 1/stmt s" "set 1st s" "set 2nd s" "bare/set" \
  "set it/s" "written" "2nd/1st" "set RSS MB" "gap ms" wrong
for n in $sizes $big_sizes; do
  db="bench_$n"
  "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$n" "${shape[@]}"
  read -r first second w1 w2 set_rss set_gap <<<"$(set_runs "$db")"
  wrong=$( [ "$n" -le 100000 ] && wrong_stocks "$db" || echo "-")
  set_first[$n]=$first; set_second[$n]=$second
  run="-" replay="-" each="-" ratio="-" earlier="-"
  if [[ " $sizes " == *" $n "* ]]; then
    stale_stocks "$db"
    options=$(options_for "$db" statements)
    run="" replay="" each=""
    [ -z "$bench_before" ] || earlier=""
    for _ in $(seq 1 "$rounds"); do
      # The earlier revision and this one take turns, each over the stale stocks.
      if [ -n "$bench_before" ]; then
        stale_stocks "$db"
        out=$($bench_before run --options "$options")
        earlier=$(min "$earlier" "$(value seconds "$out")")
        stale_stocks "$db"
      fi
      out=$($bench run --options "$options")
      run=$(min "$run" "$(value seconds "$out")")
    done
    $bench run --options "$options" --capture "$work/$n.stmts" >/dev/null
    for _ in $(seq 1 "$rounds"); do
      out=$($bench replay --options "$options" --statements "$work/$n.stmts")
      replay=$(min "$replay" "$(value seconds "$out")")
      stale_stocks "$db"
      out=$($bench replay --options "$options" --statements "$work/$n.stmts" --without-transactions)
      each=$(min "$each" "$(value seconds "$out")")
    done
    statements_s[$n]=$run; bare_s[$n]=$replay
    ratio=$(awk -v b="$replay" -v s="$first" 'BEGIN{printf "%.0f", b/s}')
  fi
  awk -v n="$n" -v earlier="$earlier" -v run="$run" -v rep="$replay" -v each="$each" -v f="$first" \
    -v s="$second" -v r="$ratio" -v w1="$w1" -v w2="$w2" -v rss="$set_rss" -v gap="$set_gap" \
    -v wrong="$wrong" \
    'BEGIN{printf "%-9d %13s %11s %9s %13s %11.3f %11.3f %9s %9.0f %12s %10.2f %10.1f %8.1f %6s\n",
      n, earlier, run, rep, each, f, s, r, n/f, w1 "/" w2, s/f, rss/1024, gap, wrong}'
  "${client[@]}" -e "DROP DATABASE $db"
done

[ -z "$sizes$big_sizes" ] || printf '\nGoals:\n'
if [ -n "${bare_s[100000]:-}" ]; then
  awk -v b="${bare_s[100000]}" -v s="${set_first[100000]}" \
    'BEGIN{printf "  set engine first run vs the bare replay at 100,000 items: %.0fx faster (goal >= 50, aim 100)\n", b/s}'
fi
if [ -n "${set_first[10000]:-}" ] && [ -n "${set_first[1000000]:-}" ]; then
  awk -v a="${set_first[10000]}" -v b="${set_first[1000000]}" \
    'BEGIN{printf "  set engine time per item at 1,000,000 vs 10,000 items: %.1f us vs %.1f us, x%.2f (goal < 1.5)\n",
      b/1e6*1e6, a/1e4*1e6, (b/1e6)/(a/1e4)}'
fi
for n in $sizes $big_sizes; do
  awk -v n="$n" -v f="${set_first[$n]}" -v s="${set_second[$n]}" \
    'BEGIN{printf "  second run / first run at %d items: %.2f (goal < 0.5)\n", n, s/f}'
done

# The check over a stale store, the best of set_rounds; prints "seconds differing".
check_runs() {  # database [--batches]
  local options best="" out differing
  options=$(options_for "$1" set)
  stale_stocks "$1"
  for _ in $(seq 1 "$set_rounds"); do
    out=$($bench check --options "$options" ${2:-})
    best=$(min "$best" "$(value seconds "$out")")
    differing=$(value differing "$out")
  done
  echo "$best $differing"
}

if [ -n "$long_history" ]; then
  read -r items lines <<<"$long_history"
  db="bench_history"
  "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$items" \
    --order-lines "$lines"
  read -r first second w1 w2 set_rss set_gap <<<"$(set_runs "$db")"
  read -r check differing <<<"$(check_runs "$db")"
  read -r batches _ <<<"$(check_runs "$db" --batches)"
  echo
  echo "A long history: $items items, $lines order lines (the best of $set_rounds):"
  printf '%13s %11s %11s %18s %9s %17s\n' "set 1st s" "set 2nd s" "check s" "check by batches s" \
    "differing" "check / set 1st"
  awk -v f="$first" -v s="$second" -v c="$check" -v b="$batches" -v d="$differing" \
    'BEGIN{printf "%13.3f %11.3f %11.3f %18.3f %9s %17.2f\n", f, s, c, b, d, c/f}'
  awk -v f="$first" -v c="$check" \
    'BEGIN{printf "  the check vs the set engine'"'"'s first run: %.2f (goal <= 1)\n", c/f}'
  "${client[@]}" -e "DROP DATABASE $db"
fi

if [ -n "$noindex_sizes" ]; then
  echo
  echo "The statement engine without the indexes on idGrade, codent, numtransent, coditem, numped,"
  echo "codgrade, codInv:"
  for n in $noindex_sizes; do
    db="bench_noidx_$n"
    "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$n" --no-indexes
    "$root/scripts/make-store.sh" --port "$port" --database "bench_idx_$n" --items "$n"
    with=$($bench run --options "$(options_for "bench_idx_$n" statements)")
    without=$($bench run --options "$(options_for "$db" statements)")
    awk -v n="$n" -v a="$(value seconds "$with")" -v b="$(value seconds "$without")" \
      'BEGIN{printf "  %6d items: %8.3f s with indexes, %8.3f s without (x%.0f)\n", n, a, b, b/a}'
    "${client[@]}" -e "DROP DATABASE $db; DROP DATABASE bench_idx_$n"
  done
fi
