#!/usr/bin/env bash
# The zip's programs from cmd, as an administrator runs them: "tavrino" is tavrino.com, whose
# output goes to the console or a file and whose exit status cmd sees. A generated store of 400
# items, its option file in a folder with a non-ASCII name; the runs kept in the user's history
# (%LOCALAPPDATA%\Tavrino\historico.sqlite) and read back with --history.
#
#   tests/windows/command_line_test.sh STAGE      (run by tests/windows/run.sh: wine prefix, server)
stage=$(cd "${1:?usage: command_line_test.sh STAGE}" && pwd)
source "$(dirname "$0")/lib.sh"

# cmd in the zip's folder runs the command line of the words given (">" redirects there); its
# exit status is printed, what the command prints on standard output and error goes to out and
# err in the work folder.
status_of() {
  local status=0
  (cd "$stage" && wine cmd /c "$@" >"$work/out" 2>"$work/err") || status=$?
  echo "$status"
}

db="w_cli_$$"
new_store "$db" 400
folder="$work/Configurações da loja"
mkdir -p "$folder"
option_lines "$db" >"$folder/loja São Paulo.ini"
options=$(winepath -w "$folder/loja São Paulo.ini")

# The console's program and the desktop's: the same code, with a console and without.
subsystem() { x86_64-w64-mingw32-objdump -p "$stage/$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
[ "$(subsystem tavrino.com)" = "(Windows CUI)" ] || fail "tavrino.com is not a console program"
[ "$(subsystem tavrino.exe)" = "(Windows GUI)" ] || fail "tavrino.exe is not a desktop program"

version=$(sed -n 's/^project(tavrino VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The version information Explorer shows in the program's properties.
resource_value() { strings -el "$stage/$1" | grep -x -A1 "$2" | sed -n 2p; }
for program in tavrino.exe tavrino.com; do
  [ "$(resource_value "$program" ProductName)" = Tavrino ] || fail "$program has no product name"
  [ "$(resource_value "$program" FileVersion)" = "$version" ] || fail "$program has no file version $version"
done
[ "$(status_of tavrino --version)" = 0 ] || fail "--version failed: $(cat "$work/err")"
[ "$(tr -d '\r' <"$work/out")" = "tavrino $version" ] || fail "--version printed: $(cat "$work/out")"
[ "$(status_of tavrino --help)" = 0 ] || fail "--help failed"
grep -qF '%APPDATA%\Tavrino\my.ini' "$work/out" || fail "--help does not name the user's file"

stale_items "$db" >"$work/stale"
[ -s "$work/stale" ] || fail "the generated store has no stale stock"
status=$(status_of tavrino --check "--defaults-file=$options" ">" diferencas.tsv)
[ "$status" = 1 ] || fail "--check exited $status, not 1: $(cat "$work/err")"
cut -f1 "$stage/diferencas.tsv" | diff -q - "$work/stale" >/dev/null ||
  fail "--check listed other items than those whose stock differs"
rm -f "$stage/diferencas.tsv"
[ "$(tr -d '\r' <"$work/err")" = "$(wc -l <"$work/stale") de 400 itens com estoque diferente" ] ||
  fail "--check's summary: $(cat "$work/err")"

for engine in statements set; do
  sql "$db" -e "UPDATE produtograde SET qtestoque = qtestoque + 7"
  status=$(status_of tavrino --recalculate --engine=$engine "--defaults-file=$options")
  [ "$status" = 0 ] || fail "--recalculate --engine=$engine exited $status: $(cat "$work/err")"
  [ -z "$(stale_items "$db")" ] || fail "--engine=$engine left stocks that differ from sql/expected-stock.sql"
  status=$(status_of tavrino --check "--defaults-file=$options")
  [ "$status" = 0 ] || fail "--check after --engine=$engine exited $status"
done

# Both runs are in the history, in the user's local application data, each with the items it
# changed.
[ "$(status_of tavrino --history "--defaults-file=$options")" = 0 ] || fail "--history failed: $(cat "$work/err")"
runs=$(tr -d '\r' <"$work/out" | tail -n 2)
[ "$(cut -f4,5,9 <<<"$runs" | tr '\t' ' ')" = "$(printf 'linha de comando statements concluída\nlinha de comando set concluída')" ] ||
  fail "--history listed: $(cat "$work/out")"
local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
[ -s "$local_data/Tavrino/historico.sqlite" ] || fail "no history in $local_data/Tavrino"
first=$(head -n 1 <<<"$runs" | cut -f1)
[ "$(status_of tavrino --history "--run=$first" "--defaults-file=$options")" = 0 ] || fail "--history --run=$first failed"
changed=$(head -n 1 <<<"$runs" | cut -f8)
[ "$changed" -gt 0 ] && [ "$(tr -d '\r' <"$work/out" | grep -c .)" = "$changed" ] ||
  fail "--history --run=$first did not list the $changed items the run changed: $(head -n 3 "$work/out")"

# Another program holding the store: status 3 at once with --wait=0.
sql -e "DO GET_LOCK('tavrino.$db', 0); DO SLEEP(60)" &
holder=$!
on_exit() { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
held() { [ "$(sql -N -e "SELECT IS_FREE_LOCK('tavrino.$db')")" = 0 ]; }
within 10 held || fail "the other program's session did not take the store's lock"
status=$(status_of tavrino --recalculate --wait=0 "--defaults-file=$options")
[ "$status" = 3 ] || fail "--recalculate --wait=0 on a held store exited $status, not 3"

# An unknown option: status 2, said on standard error.
[ "$(status_of tavrino --bogus)" = 2 ] || fail "an unknown option did not exit 2"
grep -q 'Opção desconhecida: --bogus' "$work/err" || fail "unknown option's message: $(cat "$work/err")"
echo "$name: passed" >&2
