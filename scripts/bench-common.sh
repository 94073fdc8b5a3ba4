# shellcheck shell=bash
# Sourced by the benchmark scripts: the project's packages, the build folder with the benchmark
# tools on, a private MariaDB server that flushes its log at every commit, as a store's server
# does (stopped when the script ends), and the small helpers they share.
#
#   bench_build TARGET...             builds those targets in $build
#   bench_server WORK BUFFER_POOL     starts the server in WORK/server; sets server, port, client
#   bench_pin                         server and benchmark tool on one core (sets cpu, and pins
#                                     $bench)
#   options_for DATABASE ENGINE       an option file for the tools, in WORK/options; prints its path
#   value KEY LINE                    the value of KEY=... in a tool's line
#   min A B, max A B                  of two figures, either may be empty

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
build="$root/build"

bench_build() {
  local targets=() target
  for target in "$@"; do targets+=(--target "$target"); done
  # The README's package build turns the benchmark tools off in the same folder: turn them on.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" "${targets[@]}" >/dev/null
}

bench_server() {
  bench_work=$1
  server="$bench_work/server"
  mkdir -p "$bench_work/options"
  trap '"$root/scripts/private-mariadb.sh" stop "$server" >/dev/null 2>&1 || true' EXIT
  trap 'exit 130' INT TERM
  port=$("$root/scripts/private-mariadb.sh" start "$server" --durable --buffer-pool="$2")
  client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot)
}

# Server and client share one core: a statement stream is a ping-pong, and left to the scheduler
# the same run varies by +-20 % from one try to the next. Pinned, it varies by a few per cent.
bench_pin() {
  cpu=$(( $(nproc) - 1 ))
  taskset -apc "$cpu" "$(cat "$server/mariadbd.pid")" >/dev/null
  bench="taskset -c $cpu $bench"
}

options_for() {  # database engine ("default": no engine line, the run picks by the tables)
  local file="$bench_work/options/$1-$2.cnf"
  printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' "$port" "$1" >"$file"
  [ "$2" = default ] || printf 'engine=%s\n' "$2" >>"$file"
  echo "$file"
}

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN{print (a=="" || b<a) ? b : a}'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN{print (a=="" || b>a) ? b : a}'; }
