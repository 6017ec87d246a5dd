#!/usr/bin/env bash
# GNOME without the shortcut portal: nothing is written to GNOME's settings until the user
# asks; the button adds two custom shortcuts running zubi --toggle-chase and --next-mood
# with the configured combinations in GNOME's syntax; a new combination in the page changes
# GNOME's entry; a combination GNOME already uses shows in the status; a combination the
# user changed in GNOME and an entry removed there survive a new recording in the page and
# a restart of Zubi; removing takes them away. Against GSettings with Debian's real schemas and the keyfile backend.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

MEDIA=org.gnome.settings-daemon.plugins.media-keys
CUSTOM=$MEDIA.custom-keybinding
BASE=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
KEYFILE="$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
# Asked of the schema itself: `list-schemas | grep -q` can end gsettings with SIGPIPE mid-list,
# which pipefail reads as a failure.
gsettings list-keys "$MEDIA" >/dev/null 2>&1 || fail "GNOME's media-keys schema is not installed (gnome-settings-daemon-common)"

view() { helper_call get_settings_view; }
status_of() { view | json_get "value.shortcutStatus.$1"; }
status_is() { [ "$(status_of "$1")" = "$2" ]; }
entry() { gsettings get "$CUSTOM:$BASE/$1/" "$2"; }
entry_is() { [ "$(entry "$1" "$2")" = "$3" ]; }

start_x
start_session_bus  # no portal on it
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=ubuntu:GNOME GSETTINGS_BACKEND=keyfile
start_zubi_with_fake_helper
wait_for 5 test "$(view | json_get value.desktopShortcuts.door)" = gnome || fail "door: $(view) ($(cat "$ZUBI_ERR"))"
[ "$(view | json_get value.desktopShortcuts.gnomeAdded)" = false ] || fail "gnomeAdded before the button"
wait_for 3 status_is toggleChase "O sistema não ligou este atalho: adicione os atalhos ao GNOME com o botão abaixo." ||
  fail "status before the button: $(status_of toggleChase)"
[ ! -e "$KEYFILE" ] || fail "GNOME's settings were written before the button: $(cat "$KEYFILE")"
pass "nothing is written to GNOME's settings before the button"

[ "$(helper_call set_gnome_shortcuts '{"enabled":true}' | json_get ok)" = true ] || fail "set_gnome_shortcuts refused"
exe=$(readlink -f "$HELPER_DIR/zubi")
[ "$(gsettings get $MEDIA custom-keybindings)" = "['$BASE/zubi-toggle-chase/', '$BASE/zubi-next-mood/']" ] ||
  fail "custom-keybindings: $(gsettings get $MEDIA custom-keybindings)"
entry_is zubi-toggle-chase name "'Zubi: Perseguir o cursor'" || fail "name: $(entry zubi-toggle-chase name)"
entry_is zubi-toggle-chase command "\"'$exe' --toggle-chase\"" || fail "command: $(entry zubi-toggle-chase command)"
entry_is zubi-toggle-chase binding "'<Control><Shift>d'" || fail "binding: $(entry zubi-toggle-chase binding)"
entry_is zubi-next-mood command "\"'$exe' --next-mood\"" || fail "command: $(entry zubi-next-mood command)"
entry_is zubi-next-mood binding "'<Control><Shift>m'" || fail "binding: $(entry zubi-next-mood binding)"
wait_for 3 status_is toggleChase null || fail "status after the button: $(status_of toggleChase)"
[ "$(view | json_get value.desktopShortcuts.gnomeAdded)" = true ] || fail "gnomeAdded after the button"
pass "the button adds two custom shortcuts with name, command and binding"

# A combination GNOME already uses for itself: its own name for it shows in the status.
gsettings set org.gnome.desktop.wm.keybindings switch-to-workspace-1 "['<Control><Alt>k']"
helper_call update_shortcuts '{"shortcuts":{"toggleChase":"CommandOrControl+Alt+K","cycleMood":"Alt+Shift+9"}}' >/dev/null
wait_for 3 entry_is zubi-toggle-chase binding "'<Control><Alt>k'" || fail "binding after the page changed it: $(entry zubi-toggle-chase binding)"
wait_for 3 entry_is zubi-next-mood binding "'<Alt><Shift>9'" || fail "mood binding after the page changed it: $(entry zubi-next-mood binding)"
wait_for 3 status_is toggleChase "O sistema não ligou este atalho: o GNOME já usa essa combinação para “Switch to workspace 1”." ||
  fail "status of a combination GNOME uses: $(status_of toggleChase)"
status_is cycleMood null || fail "cycleMood status: $(status_of cycleMood)"
pass "a new combination in the page changes GNOME's entry; GNOME's own use of it shows"

# What the user does in GNOME's own settings wins over what Zubi wrote.
list_is() { [ "$(gsettings get $MEDIA custom-keybindings)" = "$1" ]; }
record() {
  helper_call pause_shortcuts '{"paused":true}' >/dev/null
  helper_call update_shortcuts '{"shortcuts":{"toggleChase":"CommandOrControl+Shift+F","cycleMood":"CommandOrControl+Shift+N"}}' >/dev/null
  helper_call pause_shortcuts '{"paused":false}' >/dev/null
}
restart() {
  kill "$ZUBI_PID"
  wait_for 10 ended "$ZUBI_PID" || fail "zubi did not end"
  rm -f "$HELPER_SOCK"
  start_zubi_with_fake_helper
}
changed_and_removed() {
  entry_is zubi-toggle-chase binding "'<Control><Alt>j'" && list_is "['$BASE/zubi-toggle-chase/']" &&
    status_is toggleChase "O sistema ligou este atalho a Ctrl+Alt+J." &&
    status_is cycleMood "O sistema não ligou este atalho: o atalho foi removido nas configurações do GNOME; adicione-o de novo com o botão abaixo." &&
    [ "$(view | json_get value.desktopShortcuts.gnomeAdded)" = true ]
}
both_removed() {
  list_is "@as []" && entry_is zubi-toggle-chase binding "'<Control><Alt>j'" &&
    [ "$(view | json_get value.desktopShortcuts.gnomeAdded)" = false ]
}
remove_toggle_too() {
  gsettings set $MEDIA custom-keybindings "@as []"
  record
}
gsettings set "$CUSTOM:$BASE/zubi-toggle-chase/" binding '<Control><Alt>j'
gsettings set $MEDIA custom-keybindings "['$BASE/zubi-toggle-chase/']"
# what the user did | what Zubi does next | what must hold after it
while IFS='|' read -r what step check; do
  [ -n "$what" ] || continue
  $step </dev/null
  wait_for 5 "$check" || fail "$what: after $step, custom-keybindings $(gsettings get $MEDIA custom-keybindings), toggle binding $(entry zubi-toggle-chase binding), status $(view | json_get value.shortcutStatus), gnomeAdded $(view | json_get value.desktopShortcuts.gnomeAdded)"
  pass "$what: GNOME's word stands after $step"
done <<'ROWS'
one combination changed and the other entry removed in GNOME|record|changed_and_removed
one combination changed and the other entry removed in GNOME|restart|changed_and_removed
both entries removed in GNOME|remove_toggle_too|both_removed
both entries removed in GNOME|restart|both_removed
both entries removed in GNOME|record|both_removed
ROWS

[ "$(helper_call set_gnome_shortcuts '{"enabled":false}' | json_get ok)" = true ] || fail "removing refused"
[ "$(gsettings get $MEDIA custom-keybindings)" = "@as []" ] || fail "after removing: $(gsettings get $MEDIA custom-keybindings)"
entry_is zubi-toggle-chase binding "''" || fail "entry left behind: $(entry zubi-toggle-chase binding)"
[ "$(view | json_get value.desktopShortcuts.gnomeAdded)" = false ] || fail "gnomeAdded after removing"
pass "removing takes both away"
