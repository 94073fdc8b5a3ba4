#!/usr/bin/env bash
# Benchmark: a full recalculation run against the bare limit (the same statement stream sent by a
# minimal libmariadb loop), at several store sizes, on a private MariaDB server.
#
#   scripts/bench.sh                      sizes 1000 10000 100000, 3 rounds each
#   SIZES="1000 10000" ROUNDS=5 scripts/bench.sh
#   NOINDEX_SIZES="1000 2000" ...         stores without the movement tables' indexes
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
sizes=${SIZES:-1000 10000 100000}
rounds=${ROUNDS:-3}
noindex_sizes=${NOINDEX_SIZES-1000 2000}

build="$root/build"
# The README's package build turns the benchmark tools off in the same folder: turn them on.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavrino_bench >/dev/null
bench="$build/bench/tavrino_bench"

work="$build/bench-work"
rm -rf "$work/options" "$work"/*.stmts
mkdir -p "$work/options"
server="$work/server"
trap '"$root/scripts/private-mariadb.sh" stop "$server" >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM
port=$("$root/scripts/private-mariadb.sh" start "$server")
client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot)

# Server and client share one core: a statement stream is a ping-pong, and left to the scheduler
# the same run varies by +-20 % from one try to the next. Pinned, it varies by a few per cent.
cpu=$(( $(nproc) - 1 ))
taskset -apc "$cpu" "$(cat "$server/mariadbd.pid")" >/dev/null
bench="taskset -c $cpu $bench"

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

options_for() {
  local file="$work/options/$1.cnf"
  printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' "$port" "$1" >"$file"
  echo "$file"
}

check_figures() {
  local database=$1 wrong
  wrong=$("${client[@]}" -N "$database" -e "
    SELECT COUNT(*) FROM produtograde g JOIN ($(cat "$root/sql/expected-stock.sql" | sed 's/ORDER BY g.id//')) e
      ON e.id = g.id WHERE g.qtestoque <> e.expected")
  echo "$wrong"
}

declare -A run_s replay_s rss gap
printf '\n%-8s %11s %12s %8s %7s %14s %15s %11s %10s %6s\n' items "run items/s" "bare items/s" \
  "run s" ratio "run CPU us/it" "bare CPU us/it" "peak RSS MB" "max gap ms" wrong
for n in $sizes; do
  db="bench_$n"
  "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$n"
  options=$(options_for "$db")
  $bench run --options "$options" --capture "$work/$n.stmts" >/dev/null  # warm-up and capture
  best_run="" best_replay="" run_cpu="" replay_cpu="" max_rss=0 max_gap=0
  min() { awk -v a="$1" -v b="$2" 'BEGIN{print (a=="" || b<a) ? b : a}'; }
  for _ in $(seq 1 "$rounds"); do
    out=$($bench run --options "$options")
    r=$(value peak_rss_kb "$out"); g=$(value longest_gap_ms "$out")
    best_run=$(min "$best_run" "$(value seconds "$out")")
    run_cpu=$(min "$run_cpu" "$(value cpu_seconds "$out")")
    max_rss=$(( r > max_rss ? r : max_rss ))
    max_gap=$(awk -v a="$max_gap" -v b="$g" 'BEGIN{print (b>a) ? b : a}')
    out=$($bench replay --options "$options" --statements "$work/$n.stmts")
    best_replay=$(min "$best_replay" "$(value seconds "$out")")
    replay_cpu=$(min "$replay_cpu" "$(value cpu_seconds "$out")")
  done
  wrong=$( [ "$n" -le 10000 ] && check_figures "$db" || echo "-")
  run_s[$n]=$best_run; replay_s[$n]=$best_replay; rss[$n]=$max_rss; gap[$n]=$max_gap
  awk -v n="$n" -v run="$best_run" -v rep="$best_replay" -v rss="$max_rss" -v gap="$max_gap" \
    -v rc="$run_cpu" -v bc="$replay_cpu" -v wrong="$wrong" \
    'BEGIN{printf "%-8d %11.0f %12.0f %8.3f %7.3f %14.1f %15.1f %11.1f %10.1f %6s\n",
      n, n/run, n/rep, run, run/rep, rc/n*1e6, bc/n*1e6, rss/1024, gap, wrong}'
  "${client[@]}" -e "DROP DATABASE $db"
done

echo
echo "Goals:"
set -- $sizes
first=$1; last=${!#}
if [ -n "${run_s[10000]:-}" ]; then
  awk -v r="${run_s[10000]}" -v b="${replay_s[10000]}" \
    'BEGIN{printf "  run / bare replay at 10,000 items: %.3f (goal <= 1.10)\n", r/b}'
fi
if [ "$first" != "$last" ]; then
  awk -v a="${run_s[$first]}" -v na="$first" -v b="${run_s[$last]}" -v nb="$last" \
    'BEGIN{printf "  time per item at %d vs %d items: %.1f us vs %.1f us, x%.3f (goal <= 1.25)\n",
      nb, na, b/nb*1e6, a/na*1e6, (b/nb)/(a/na)}'
  awk -v a="${rss[$first]}" -v b="${rss[$last]}" -v na="$first" -v nb="$last" \
    'BEGIN{printf "  peak memory at %d vs %d items: +%.1f MB (goal <= 10 MB)\n", nb, na, (b-a)/1024}'
fi
maxgap=0
for n in $sizes; do maxgap=$(awk -v a="$maxgap" -v b="${gap[$n]}" 'BEGIN{print (b>a)?b:a}'); done
echo "  longest gap between event servicings: ${maxgap} ms (goal < 100 ms)"

if [ -n "$noindex_sizes" ]; then
  echo
  echo "Without the indexes on idGrade, codent, numtransent, coditem, numped, codgrade, codInv:"
  for n in $noindex_sizes; do
    db="bench_noidx_$n"
    "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$n" --no-indexes
    "$root/scripts/make-store.sh" --port "$port" --database "bench_idx_$n" --items "$n"
    with=$($bench run --options "$(options_for "bench_idx_$n")")
    without=$($bench run --options "$(options_for "$db")")
    awk -v n="$n" -v a="$(value seconds "$with")" -v b="$(value seconds "$without")" \
      'BEGIN{printf "  %6d items: %8.3f s with indexes, %8.3f s without (x%.0f)\n", n, a, b, b/a}'
    "${client[@]}" -e "DROP DATABASE $db; DROP DATABASE bench_idx_$n"
  done
fi
