#!/usr/bin/env bash
# The whole test suite in one command: installs what is needed, builds, starts a private MariaDB
# server, runs ctest and stops the server on every way out.
#
#   scripts/test.sh              the normal build (warnings are errors)
#   TAVRINO_SANITIZE=1 scripts/test.sh   the same with AddressSanitizer and UBSan
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

variant=build
sanitize=OFF
if [ "${TAVRINO_SANITIZE:-0}" = 1 ]; then
  variant=build-asan
  sanitize=ON
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
fi
build="$root/$variant"
jobs=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_WERROR=ON \
  -DTAVRINO_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs"

server="$build/test-server"
cleanup() {
  "$root/scripts/private-mariadb.sh" stop "$server" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$("$root/scripts/private-mariadb.sh" start "$server" --general-log)
echo "private MariaDB on 127.0.0.1:$port"

export TAVRINO_TEST_PORT=$port
export TAVRINO_TEST_SERVER_DIR=$server
export TAVRINO_SOURCE_DIR=$root
# The program's own settings for tests that run it whole: the [tavrino] group of $MYSQL_HOME/my.cnf.
export MYSQL_HOME="$build/test-home"
mkdir -p "$MYSQL_HOME"
printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=lumiera\n' "$port" \
  >"$MYSQL_HOME/my.cnf"
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
