#!/usr/bin/env bash
# The whole test suite in one command: installs what is needed, builds, starts a private MariaDB
# server, runs ctest and stops the server on every way out.
#
#   scripts/test.sh              the normal build (warnings are errors)
#   TAVRINO_SANITIZE=1 scripts/test.sh   the same with AddressSanitizer and UBSan
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

# The test build has a folder of its own: its -Werror and test settings stay out of the build that
# the README's install and package commands use.
# The normal test build is a Release build, as the package's: the tests run the optimised program that
# ships, and every run shows that a Release build compiles with warnings as errors. The sanitizer build
# keeps its debug information for the sanitizers' reports.
variant=build-test
sanitize=OFF
build_type=Release
if [ "${TAVRINO_SANITIZE:-0}" = 1 ]; then
  variant=build-test-asan
  sanitize=ON
  build_type=RelWithDebInfo
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
fi
build="$root/$variant"
jobs=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" -DTAVRINO_WERROR=ON \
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
# Every test names its own option file (TAVRINO_DEFAULTS_FILE, --defaults-file or the store
# layer's option file); none reads the standard ones, so a store configured on this machine in
# ~/.my.cnf or /etc/mysql is never reached.
unset MYSQL_HOME TAVRINO_DEFAULTS_FILE
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
