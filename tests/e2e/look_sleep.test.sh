# A duck left alone falls asleep (a sleepy one after 8 quiet seconds, a sad one after 20)
# and the window shows the sleeping pose with closed eyes.
source "$(dirname "$0")/look_lib.sh"

start_x 1024x768
for entry in 'sono rosa coroa 20' 'triste verde - 35'; do
  read -r mood color list limit <<<"$entry"
  if [ "$list" = - ]; then accessories='[]'; else accessories="[\"$list\"]"; fi
  start_look "$mood" "$color" "$accessories"
  wait_duck_visible 10 >/dev/null
  got=$(expect_duck 5 "$mood" "$color" "$list" left idle:open) || fail "$mood: awake duck not shown ($got)"
  pass "$mood awake: $got"
  got=$(expect_duck "$limit" "$mood" "$color" "$list" left sleep:closed) ||
    got=$(expect_duck 2 "$mood" "$color" "$list" right sleep:closed) ||
    fail "$mood: no sleeping duck with closed eyes after $limit s ($got)"
  pass "$mood asleep: $got"
  stop_zubi TERM
done
