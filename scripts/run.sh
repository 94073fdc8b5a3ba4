#!/usr/bin/env bash
# Runs Tavrino in one command: installs what is needed, builds, and starts the program.
#
# Where no store is configured (no [tavrino] settings in the MySQL option files and nothing
# answering on 127.0.0.1:3306) it starts a private MariaDB server with a demo "lumiera" store
# (never on port 3306) and points the program at it. Without a desktop (no DISPLAY) it starts a
# virtual one (Xvfb with a tray host). Ctrl-C stops the program and whatever this script started:
# the program first (Ctrl-C reaches it as it reaches this script), then the virtual desktop, which
# runs in a session of its own so that Ctrl-C does not end it under the program.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavrino

state="$root/.run"
mkdir -p "$state"
desktop=()  # the virtual desktop's programs, in the order they started
program=""
server_started=0
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  local i
  for ((i = ${#desktop[@]} - 1; i >= 0; i--)); do
    kill "${desktop[i]}" 2>/dev/null || true
    wait "${desktop[i]}" 2>/dev/null || true
  done
  if [ "$server_started" = 1 ]; then
    "$root/scripts/private-mariadb.sh" stop "$state/demo-server" || true
    echo "run: demo store stopped"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

store_configured() {
  [ -n "$(my_print_defaults tavrino 2>/dev/null)" ] && return 0
  (exec 3<>/dev/tcp/127.0.0.1/3306) 2>/dev/null
}

if store_configured; then
  echo "run: using the store configured in the [tavrino] option group (or the server on 127.0.0.1:3306)"
else
  port=$("$root/scripts/private-mariadb.sh" start "$state/demo-server")
  server_started=1
  if ! mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot -e 'USE lumiera' 2>/dev/null; then
    "$root/scripts/make-store.sh" --port "$port" --database lumiera --items 400
  fi
  # Only this file: a [tavrino] group in ~/.my.cnf must not lead the program to another store.
  export TAVRINO_DEFAULTS_FILE="$state/demo.cnf"
  printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=lumiera\n' "$port" \
    >"$TAVRINO_DEFAULTS_FILE"
  echo "run: no store configured: started a private demo store \"lumiera\" on 127.0.0.1:$port"
  echo "     (mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P$port -uroot lumiera)"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "run: no free X display number" >&2; exit 1; }
  setsid Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  desktop+=($!)
  export DISPLAY=$display
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$state/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  fi
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  setsid openbox >/dev/null 2>&1 &
  desktop+=($!)
  setsid trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  desktop+=($!)
  echo "run: no desktop found: started a virtual one on DISPLAY=$DISPLAY (Xvfb with a tray host)."
  echo "     Look at it with: DISPLAY=$DISPLAY import -window root shot.png"
fi

echo "run: starting Tavrino; it lives in the notification area. Ctrl-C stops it."
"$build/src/app/tavrino" &
program=$!
wait "$program" || true
program=""
