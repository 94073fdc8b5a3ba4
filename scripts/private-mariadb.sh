#!/usr/bin/env bash
# A private MariaDB server on a free loopback port, with its own data directory, for the tests,
# the demo and the benchmark. It never touches a server already running (port 3306 or any other).
#
#   private-mariadb.sh start DIR [--general-log] [--port=N] [--durable] [--buffer-pool=SIZE]
#                                [-- SERVER-OPTION...]
#                                  prints the port once it answers; the options after -- go to
#                                  the server as they are (--sql-mode=..., --log-bin, ...)
#   private-mariadb.sh stop DIR
#
# --durable keeps the server's own default of flushing the log at every commit, as a store's
# server does; without it commits are flushed once a second, which is enough for tests.
#
# DIR holds data/, tmp/, the socket, the pid file, the error log and port. Root has no password
# there.
set -euo pipefail

cmd=${1:?usage: private-mariadb.sh start|stop DIR [--general-log]}
dir=${2:?usage: private-mariadb.sh start|stop DIR [--general-log]}
shift 2 || true
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

stop_server() {
  local pid
  [ -f "$dir/mariadbd.pid" ] || return 0
  pid=$(cat "$dir/mariadbd.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/mariadbd.pid"
}

case "$cmd" in
  start)
    general_log=0
    port=""
    flush=(--innodb-flush-log-at-trx-commit=2)
    buffer_pool=256M
    server_options=()
    while [ $# -gt 0 ]; do
      case "$1" in
        --general-log) general_log=1 ;;
        --port=*) port=${1#--port=} ;;
        --durable) flush=() ;;
        --buffer-pool=*) buffer_pool=${1#--buffer-pool=} ;;
        --) shift; server_options=("$@"); break ;;
      esac
      shift
    done
    stop_server
    # A temporary folder of the server's own: a starting server deletes every "#sql..." file in its
    # temporary folder, and in one shared with other servers ($TMPDIR, /tmp) those are their live
    # temporary tables; another test's start then broke a running server's statement.
    mkdir -p "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
      rm -rf "$dir/data"
      mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --tmpdir="$dir/tmp" --auth-root-authentication-method=normal --skip-test-db \
        >"$dir/install.log" 2>&1 || {
        cat "$dir/install.log" >&2
        exit 1
      }
    fi
    [ -n "$port" ] || port=$(free_port)
    extra=()
    if [ "$general_log" = 1 ]; then extra+=(--general-log=1 --log-output=TABLE); fi
    user_args=()
    if [ "$(id -u)" -eq 0 ]; then user_args=(--user=root); fi
    setsid mariadbd --no-defaults "${user_args[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --port="$port" --bind-address=127.0.0.1 --socket="$dir/mariadbd.sock" \
      --pid-file="$dir/mariadbd.pid" \
      --skip-log-bin --skip-name-resolve --innodb-buffer-pool-size="$buffer_pool" \
      "${flush[@]}" --max-connections=200 \
      "${extra[@]}" --log-error="$dir/error.log" "${server_options[@]}" </dev/null >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
      if mariadb-admin --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot ping \
        >/dev/null 2>&1; then
        if [ "$general_log" = 1 ]; then
          # Thread ids start again at each start: a log kept from an earlier start would mix
          # old statements into the new connections' ones.
          mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -e \
            "SET GLOBAL general_log=0; TRUNCATE TABLE mysql.general_log; SET GLOBAL general_log=1"
        fi
        echo "$port" >"$dir/port"
        echo "$port"
        exit 0
      fi
      sleep 0.1
    done
    echo "private MariaDB did not start; its log:" >&2
    tail -30 "$dir/error.log" >&2 || true
    stop_server
    exit 1
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: private-mariadb.sh start|stop DIR [--general-log]" >&2
    exit 2
    ;;
esac
