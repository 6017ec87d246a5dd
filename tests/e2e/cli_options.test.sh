#!/usr/bin/env bash
# --help and --version answer in Portuguese and exit 0 without a display; anything else on
# the command line is refused with status 2 and one line on standard error.
source "$(dirname "$0")/lib.sh"
unset DISPLAY

for opt in --help -h; do
  out=$(env -u DISPLAY "$ZUBI_BIN" "$opt" 2>"$E2E_TMP/err") || fail "$opt exited $?"
  grep -q '^Uso: zubi' <<<"$out" || fail "$opt printed: $out"
  for word in --version --quit --toggle-chase --next-mood --settings XDG_CONFIG_HOME; do
    grep -q -- "$word" <<<"$out" || fail "$opt does not name $word: $out"
  done
  [ ! -s "$E2E_TMP/err" ] || fail "$opt wrote to stderr: $(cat "$E2E_TMP/err")"
done
pass "--help and -h print the usage"

out=$("$ZUBI_BIN" --version) || fail "--version exited $?"
[ "$out" = "Zubi 0.1.0" ] || fail "--version printed: $out"
pass "--version prints: $out"

# option | what the error line names
while IFS='|' read -r arg want; do
  status=0
  "$ZUBI_BIN" "$arg" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$arg' exited $status, not 2"
  [ ! -s "$E2E_TMP/out" ] || fail "'$arg' wrote to stdout: $(cat "$E2E_TMP/out")"
  [ "$(wc -l <"$E2E_TMP/err")" -eq 1 ] || fail "'$arg' wrote more than one line: $(cat "$E2E_TMP/err")"
  grep -qF "[zubi] $want: $arg (veja zubi --help)" "$E2E_TMP/err" || fail "'$arg' said: $(cat "$E2E_TMP/err")"
done <<'CASES'
--verbose|opção desconhecida
-v|opção desconhecida
--help=1|opção desconhecida
config.json|argumento inesperado
CASES
pass "unknown options and arguments exit 2 with one line"
