#!/usr/bin/env bash
# The whole test suite in one command: installs what is needed, builds, starts private MariaDB
# servers, runs ctest and stops them on every way out.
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

# Two private servers: one with MariaDB's own settings, and one set up as a store's MySQL server
# often is, with MySQL 5.7's and 8.0's default sql_mode and a binary log in STATEMENT format (a
# replica's or point-in-time backups'). The recalculation and command-line tests run on both.
server="$build/test-server"
server_mysql="$build/test-server-mysql"
server_limits="$build/test-server-limits"
server_tls="$build/test-server-tls"
cleanup() {
  "$root/scripts/private-mariadb.sh" stop "$server" || true
  "$root/scripts/private-mariadb.sh" stop "$server_mysql" || true
  "$root/scripts/private-mariadb.sh" stop "$server_limits" || true
  "$root/scripts/private-mariadb.sh" stop "$server_tls" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$("$root/scripts/private-mariadb.sh" start "$server" --general-log)
echo "private MariaDB on 127.0.0.1:$port"
mkdir -p "$server_mysql"
port_mysql=$("$root/scripts/private-mariadb.sh" start "$server_mysql" --general-log -- \
  --sql-mode=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
  --log-bin="$server_mysql/binlog" --binlog-format=STATEMENT --server-id=1)
echo "private MariaDB on 127.0.0.1:$port_mysql as a store's MySQL server:" \
  "$(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port_mysql" -uroot -N -e \
    "SELECT CONCAT('log_bin=', @@log_bin, ' binlog_format=', @@binlog_format, ' sql_mode=', @@sql_mode)")"

# A third server with the limits an administrator may set for every session, each far below what
# a run needs: safe-update mode, a join size and a statement time limit, one-second lock waits and
# an idle connection closed after two seconds. Only the tests of the program's own session
# settings run there (ctest names them limits.).
port_limits=$("$root/scripts/private-mariadb.sh" start "$server_limits" -- \
  --sql-safe-updates=1 --max-join-size=1 --max-statement-time=1 --lock-wait-timeout=1 \
  --innodb-lock-wait-timeout=1 --wait-timeout=2)
echo "private MariaDB on 127.0.0.1:$port_limits with the limits an administrator may set"

# A fourth server that takes only secure connections (require_secure_transport), with a
# certificate signed by an authority of the tests' own, made here.
tls="$server_tls/certificates"
"$root/scripts/test-certificates.sh" "$tls"
port_tls=$("$root/scripts/private-mariadb.sh" start "$server_tls" -- --ssl-ca="$tls/ca.pem" \
  --ssl-cert="$tls/server-cert.pem" --ssl-key="$tls/server-key.pem" --require-secure-transport=ON)
echo "private MariaDB on 127.0.0.1:$port_tls that takes only secure connections"

export TAVRINO_TEST_PORT=$port
export TAVRINO_TEST_PORT_MYSQL=$port_mysql
export TAVRINO_TEST_PORT_LIMITS=$port_limits
export TAVRINO_TEST_PORT_TLS=$port_tls
export TAVRINO_TEST_TLS_DIR=$tls
export TAVRINO_TEST_SERVER_DIR=$server
export TAVRINO_SOURCE_DIR=$root
# Every test names its own option file (TAVRINO_DEFAULTS_FILE, --defaults-file or the store
# layer's option file); none reads the standard ones, so a store configured on this machine in
# ~/.my.cnf or /etc/mysql is never reached.
unset MYSQL_HOME TAVRINO_DEFAULTS_FILE
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"
# The history of runs of the programs the tests start goes into the build folder, never into the
# user's own (each test that reads a history names a file of its own).
export XDG_DATA_HOME="$build/tmp/data"
unset STATE_DIRECTORY

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
