# Shared by the Windows tests, which run under wine against the private server that
# tests/windows/run.sh starts. Sourced by a test; gives sql, within, fail and a work folder that
# goes away, with the test's databases, on every way out (and runs the test's own clean-up first,
# when it defines on_exit).
set -euo pipefail

port=${TAVRINO_TEST_PORT:?run through tests/windows/run.sh}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
databases=()
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

sql() { mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot "$@"; }

cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM
  if declare -F on_exit >/dev/null; then on_exit; fi
  for db in "${databases[@]}"; do sql -e "DROP DATABASE IF EXISTS \`$db\`"; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "$name: $*" >&2
  exit 1
}

# within SECONDS COMMAND...: whether the command succeeds within that time (what the machine owes
# a test: a process starting, a desktop coming up), tried every 0.1 s.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# new_store DB ITEMS: a generated store of the test's own, dropped at the end.
new_store() {
  databases+=("$1")
  "$root/scripts/make-store.sh" --port "$port" --database "$1" --items "$2"
}

# The items whose stored stock differs from the one sql/expected-stock.sql computes, by id.
stale_items() {
  sql -N "$1" -e "SELECT g.id FROM produtograde g
                  JOIN ($(sed 's/;[[:space:]]*$//' "$root/sql/expected-stock.sql")) e ON e.id = g.id
                  WHERE NOT (g.qtestoque <=> e.expected) ORDER BY g.id"
}

# An option file naming the store DB on the private server.
option_lines() {
  printf '[tavrino]\nhost=127.0.0.1\nport=%s\nuser=root\ndatabase=%s\n' "$port" "$1"
}
