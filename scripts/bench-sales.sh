#!/usr/bin/env bash
# Benchmark: what a store's point of sale meets while a run goes on, on a private MariaDB server
# that flushes its log at every commit, as a store's server does.
#
# For each size, a store from scripts/make-store.sh, its tables in turn:
#   InnoDB  every table InnoDB;
#   mixed   produtograde, pedido, pedidoitens and pedidoitensgrade InnoDB, the other tables
#           (inventories, invoices, exchanges, cancelled orders) MyISAM: a store that has moved
#           the tables its point of sale writes and left the rest;
#   MyISAM  every table MyISAM.
# For each, the point of sale in each of its two styles (tavrino_sales_bench: 100 sales a second
# on a connection of its own, each an order, its line, its grid line and the unit taken off a
# random item's stock): in one transaction on InnoDB, inside LOCK TABLES on a store with any
# MyISAM table, and in both cases also as plain autocommit statements. Each style sells without a
# run (the baseline, BASELINE seconds), then during a run of the statement engine and during one
# of the set engine, and on a store with any MyISAM table during a run with no engine configured
# (which the tables give the set engine), every stock off by 1000 before each run so that it
# writes every item. A run
# still going WINDOW seconds after its start is ended there and measured over that window. The
# table counts the sales started from the run's start to its end (with no run, over the
# baseline's seconds); the latencies are over all of them, made or failed, from a sale's first
# statement sent to its last answered. The run's connection, the point of sale and the server
# share the machine's cores unpinned, as on a store's server.
#
#   scripts/bench-sales.sh                 sizes 20000 100000, every table kind, both styles
#   SIZES=2000 scripts/bench-sales.sh      other sizes
#   TABLES="innodb myisam" ...             some of innodb mixed myisam
#   STYLES="lock" ...                      some of transaction lock autocommit (each where it fits)
#   RUNS="none set" ...                    some of none statements set default
#   WINDOW=30 BASELINE=10 RATE=100 ...     the longest run measured, the baseline's seconds and
#                                          the point of sale's sales a second
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
sizes=${SIZES-20000 100000}
kinds=${TABLES-innodb mixed myisam}
styles=" ${STYLES-transaction lock autocommit} "
runs=" ${RUNS-none statements set default} "
window=${WINDOW:-30}
baseline=${BASELINE:-10}
rate=${RATE:-100}

bench_build tavrino_sales_bench
sales="$build/bench/tavrino_sales_bench"
work="$build/bench-sales"
rm -rf "$work/options"
bench_server "$work" 1G

pos_tables="produtograde pedido pedidoitens pedidoitensgrade"
other_tables="cadInventGrade cadInvetGradeItens nfentradas nfentradasitens nfentradasitensgrade
  trocagrade PedidoCanc"

# Gives each table the engine the kind of store has, altering only those that differ.
store_kind() {  # database kind
  local table engine
  for table in $pos_tables $other_tables; do
    case "$2:$table" in
      innodb:*) engine=InnoDB ;;
      myisam:*) engine=MyISAM ;;
      mixed:*) [[ " $pos_tables " == *" $table "* ]] && engine=InnoDB || engine=MyISAM ;;
    esac
    if [ "$("${client[@]}" -N "$1" -e "SELECT ENGINE FROM information_schema.TABLES
          WHERE TABLE_SCHEMA='$1' AND TABLE_NAME='$table'")" != "$engine" ]; then
      "${client[@]}" "$1" -e "ALTER TABLE $table ENGINE=$engine"
    fi
  done
}

# Every stock off by 1000: a run writes every item.
stocks_off() { "${client[@]}" "$1" -e "UPDATE produtograde SET qtestoque = qtestoque + 1000"; }

declare -A kind_name=([innodb]=InnoDB [mixed]=mixed [myisam]=MyISAM)
declare -A style_name=([transaction]="transaction" [lock]="LOCK TABLES" [autocommit]="autocommit")
rows="$work/rows"
messages="$work/messages"
: >"$rows"
: >"$messages"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  db="sales_$n"
  "$root/scripts/make-store.sh" --port "$port" --database "$db" --items "$n"
  for kind in $kinds; do
    store_kind "$db" "$kind"
    for style in transaction lock autocommit; do
      [[ $styles == *" $style "* ]] || continue
      # A sale in one transaction only where every table the point of sale writes takes them; in
      # table locks only where some table does not.
      [ "$style" != transaction ] || [ "$kind" = innodb ] || continue
      [ "$style" != lock ] || [ "$kind" != innodb ] || continue
      for run in none statements set default; do
        [[ $runs == *" $run "* ]] || continue
        # With no engine configured an InnoDB store gets the statement engine, measured above.
        [ "$run" != default ] || [ "$kind" != innodb ] || continue
        if [ "$run" = none ]; then
          out=$("$sales" --options "$(options_for "$db" statements)" --style "$style" \
            --rate "$rate" --no-run "$baseline")
        else
          stocks_off "$db"
          out=$("$sales" --options "$(options_for "$db" "$run")" --style "$style" \
            --rate "$rate" --window "$window")
        fi
        line=$(head -n 1 <<<"$out")
        errors=$(sed -n 's/^error=\([0-9]*\) count=\([0-9]*\) .*/\1 ×\2/p' <<<"$out" | paste -sd, - |
          sed 's/,/, /g')
        sed -n 's/^error=\([0-9]*\) count=[0-9]* message=\(.*\)/\1: \2/p' <<<"$out" >>"$messages"
        run_error=$(sed -n 's/^run_error=//p' <<<"$out")
        [ -z "$run_error" ] ||
          echo "the $run run, $n items, ${kind_name[$kind]}, ${style_name[$style]}: $run_error" >>"$messages"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "${kind_name[$kind]}" "$n" "${style_name[$style]}" \
          "$run" "$line" "${errors:--}" >>"$rows"
        echo "$n items, ${kind_name[$kind]}, $style, $run: $line${errors:+ errors: $errors}" >&2
      done
    done
  done
  "${client[@]}" -e "DROP DATABASE $db"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Point of sale at $rate sales/s; runs measured for at most $window s, the baseline for $baseline s"
echo "(MariaDB $("${client[@]}" -N -e 'SELECT VERSION()'), $(nproc) cores):"
echo
echo "| tables | items | sale | run | run time | sales made | sales failed | p50 ms | p99 ms | max ms | errors |"
echo "|---|---:|---|---|---:|---:|---:|---:|---:|---:|---|"
awk -F'\t' '
  function thousands(x,   s, r) {
    s = sprintf("%d", x)
    for (r = ""; length(s) > 3; s = substr(s, 1, length(s) - 3)) r = "," substr(s, length(s) - 2) r
    return s r
  }
  {
    delete f
    k = split($5, parts, " ")
    for (i = 1; i <= k; i++) f[substr(parts[i], 1, index(parts[i], "=") - 1)] = substr(parts[i], index(parts[i], "=") + 1)
    time = sprintf("%.2f s", f["seconds"])
    if ($4 == "none") time = "(" time ")"
    else if (f["run_failed"] == 1) time = time ", failed (" f["run_error_number"] ")"
    else if (f["cut"] == 1) time = time ", cut"
    if ((f["run_failed"] == 1 || f["cut"] == 1) && f["run"] == "statements")
      time = time (f["cut"] == 1 ? " at " : " after ") thousands(f["items_done"]) " of " \
        thousands(f["items"]) " items"
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, thousands($2), $3,
      ($4 == "none" ? "no run" : $4 == "default" ? "default: " f["run"] : $4), time, thousands(f["sales"]), thousands(f["failed"]),
      f["p50_ms"], f["p99_ms"], f["max_ms"], $6
  }' "$rows"
if [ -s "$messages" ]; then
  echo
  echo "Errors:"
  sort -u "$messages" | sed 's/^/- /'
fi
