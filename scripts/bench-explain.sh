#!/usr/bin/env bash
# Benchmark of the ledger (--explain and the window "Explicar estoque…"), on a private MariaDB
# server that flushes its log at every commit, as a store's server does: one item's ledger (goal
# under 100 ms) and one product's grid of 12 items (goal under 200 ms)
#
# - on a store of 100,000 items with a long history (2,000,000 order lines, 20 an item);
# - on the store of few items and many years of sales (200 items, 2,000,000 order lines, 10,000
#   an item), the heaviest ledger there is.
#
# Each figure is taken on a connection opened for it, as the command line does (its first ledger
# also reads the tables' description), and on one kept open, as the window's reader does; the
# median and the slowest of 50 items and 20 products spread over the store.
#
#   scripts/bench-explain.sh        ITEMS=100000 LINES=2000000 LONG="200 2000000"
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
items=${ITEMS:-100000}
lines=${LINES:-2000000}
read -r long_items long_lines <<<"${LONG:-200 2000000}"

bench_build tavrino_bench
bench="$build/bench/tavrino_bench"
work="$build/bench-explain"
rm -rf "$work"
bench_server "$work" 2G
bench_pin
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

# ids and product codes spread evenly over n items (12 items a product).
spread() {  # n count step
  seq 1 "$2" | awk -v n="$1" -v c="$2" -v s="$3" '{ printf "%s%d", (NR>1?",":""), int(($1-0.5)*n/c/s)+1 }'
}

for store in "big $items $lines" "long $long_items $long_lines"; do
  read -r name n l <<<"$store"
  "$root/scripts/make-store.sh" --port "$port" --database "explain_$name" --items "$n" \
    --order-lines "$l" >/dev/null
  options=$(options_for "explain_$name" set)
  echo "store: $n items, $l order lines"
  $bench explain --options "$options" --items "$(spread "$n" 50 1)" \
    --products "$(spread "$n" 20 12)"
done
