#!/usr/bin/env bash
# The Windows tests, under wine, against a private MariaDB server on loopback (the Linux one):
# the cross-built store, recalculation and command-line tests; the zip's programs from cmd; the
# desktop program in wine's own desktop under Xvfb; the installer in a fresh wine prefix.
#
#   tests/windows/run.sh BUILD STAGE SETUP      (scripts/windows.sh --test runs it)
#
# BUILD is the cross build (with its tests), STAGE the zip's folder, SETUP the installer.
set -euo pipefail

usage="usage: tests/windows/run.sh BUILD STAGE SETUP"
build=$(cd "${1:?$usage}" && pwd)
stage=$(cd "${2:?$usage}" && pwd)
setup=${3:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$build/windows-tests"
server="$work/test-server"
server_tls="$work/test-server-tls"

export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their install would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$work/wine"

cleanup() {
  local status=$?
  set +e
  WINEPREFIX="$work/wine" wineserver -k 2>/dev/null
  "$root/scripts/private-mariadb.sh" stop "$server" >/dev/null 2>&1
  "$root/scripts/private-mariadb.sh" stop "$server_tls" >/dev/null 2>&1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$work"
mkdir -p "$work/tmp"
port=$("$root/scripts/private-mariadb.sh" start "$server" --general-log)
# One that takes only secure connections (TLS), as scripts/test.sh starts it.
tls="$server_tls/certificates"
"$root/scripts/test-certificates.sh" "$tls"
port_tls=$("$root/scripts/private-mariadb.sh" start "$server_tls" -- --ssl-ca="$tls/ca.pem" \
  --ssl-cert="$tls/server-cert.pem" --ssl-key="$tls/server-key.pem" --require-secure-transport=ON)
echo "windows tests: private MariaDB on 127.0.0.1:$port and, TLS only, :$port_tls;" \
  "wine prefix $WINEPREFIX" >&2
wineboot -i >/dev/null 2>&1
wineserver -w

export TAVRINO_TEST_PORT=$port
export TAVRINO_TEST_PORT_TLS=$port_tls
# The certificates' folder as the Windows programs name it, with / for \ (in an option file the
# client library reads \b, \t and the like as escapes).
TAVRINO_TEST_TLS_DIR=$(winepath -w "$tls" | tr '\\' /)
export TAVRINO_TEST_TLS_DIR
export TAVRINO_TEST_SERVER_DIR=$server
export TAVRINO_SOURCE_DIR=$root
export TMPDIR="$work/tmp"
unset MYSQL_HOME MARIADB_HOME TAVRINO_DEFAULTS_FILE
# The DLLs beside the zip's programs serve the test programs too.
WINEPATH=$(winepath -w "$stage")
export WINEPATH

failed=()
run() {
  local name=$1
  shift
  echo "=== $name" >&2
  if (cd "$work" && "$@"); then
    echo "=== $name: passed" >&2
  else
    echo "=== $name: FAILED" >&2
    failed+=("$name")
  fi
}

# make-store.sh, which makes the larger generated stores, is a bash script: a Windows program
# cannot start it. The tests of those stores run on Linux (scripts/test.sh).
generated='GeneratedStore.*:Recalc/Sales.*:StoreLock.TwoProgramsAtTheSameHourRunOnce'
# A file's permission bits and symbolic links are Linux's; on Windows the user's own file is kept
# private by the profile folder it lives in.
posix_files='OptionFileWrite.NewFilesArePrivateAndReadableOnesRefuseAPassword:OptionFileWrite.ALinkedFileIsWrittenWhereTheLinkLeads'
# wine's crypt32 does not make the certificate chain engine of one authority that Connector/C's
# Schannel asks for to check a server's certificate against ssl-ca ("CertCreateCertificateChainEngine
# failed. Invalid parameter"): those cases run on Linux, and on Windows itself.
authority='Store/SecureConnections.TakeEffectOrAreRefused/CertificateAuthority:Store/SecureConnections.TakeEffectOrAreRefused/ServerNameVerified:Store/SecureConnections.TakeEffectOrAreRefused/SslModeVerifyIdentity:OptionFiles.TheCertificateAuthorityOfTheUsersOwnFileTakesEffect'
run store_tests wine "$build/tests/store/store_tests.exe" --gtest_filter="-$posix_files:$authority"
run option_files_tests wine "$build/tests/store/option_files_tests.exe" \
  --gtest_filter="-$authority"
run recalc_tests wine "$build/tests/recalc/recalc_tests.exe" --gtest_filter="-$generated"
run historico_tests wine "$build/tests/historico/historico_tests.exe"
run cli_tests wine "$build/tests/cli/cli_tests.exe"
# wine's server keeps the socket of a process killed in the middle of a statement open now and
# then, so the MariaDB server does not see that program's connection end (Windows closes it).
run cli_program_tests wine "$build/tests/cli/cli_program_tests.exe" \
  --gtest_filter=-CommandLine.AProgramKilledMidRunLeavesTheStoreFree:CommandLine.AProgramKilledMidRunLeavesItsRunUnfinished
run command_line bash "$here/command_line_test.sh" "$stage"
run desktop bash "$here/desktop_test.sh" "$stage"
run installer bash "$here/installer_test.sh" "$setup"

if [ ${#failed[@]} -gt 0 ]; then
  echo "windows tests: ${#failed[@]} failed: ${failed[*]}" >&2
  exit 1
fi
echo "windows tests: all passed" >&2
