# The duck window shows the configured duck, pixel for pixel at four times its size,
# facing left when it starts.
source "$(dirname "$0")/look_lib.sh"

start_x 1024x768

looks=(
  'feliz amarelo []'
  'raiva preto ["cartola","oculos"]'
  'triste laranja ["peruca-ruiva","flor"]'
  'sozinho cinza ["chapeu-seletor","laco"]'
  'sono marrom ["fones","varinha"]'
)
for entry in "${looks[@]}"; do
  read -r mood color accessories <<<"$entry"
  start_look "$mood" "$color" "$accessories"
  wait_duck_visible 10 >/dev/null
  list=$(tr -d '[]"' <<<"$accessories"); list=${list:--}
  # Idle at first: no walking decision comes before 8 seconds.
  got=$(expect_duck 5 "$mood" "$color" "$list" left idle) ||
    fail "$mood/$color/$list: the window does not show the duck facing left ($got)"
  pass "$mood/$color/$list: $got"
  grep -q 'falha ao iniciar o pato' "$ZUBI_ERR" && fail "start failure: $(cat "$ZUBI_ERR")"
  stop_zubi TERM
done

# Another look would not match: the comparison does tell looks apart.
start_look feliz azul '["coroa"]'
wait_duck_visible 10 >/dev/null
expect_duck 5 feliz azul coroa left idle >/dev/null || fail "azul/coroa duck not shown"
if expect_duck 1 feliz amarelo coroa left idle >/dev/null; then fail "a yellow duck matched a blue one"; fi
pass "looks are told apart"
