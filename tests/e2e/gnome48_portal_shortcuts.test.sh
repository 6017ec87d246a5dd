#!/usr/bin/env bash
# Zubi's two actions through GNOME 48's GlobalShortcuts portal, all from the Debian 13 root:
# GNOME Shell 48 headless, gnome-control-center's global-shortcuts provider (the dialog that
# asks the user), xdg-desktop-portal-gnome and xdg-desktop-portal 1.20. Zubi runs on the host
# from a copy that its installed desktop entry names (the portal knows a host program only
# by such an entry), registers, and asks for Ctrl+Shift+D and Ctrl+Shift+M; GNOME shows its
# "Add Keyboard Shortcuts" dialog, which the test answers as a user would, from the keyboard
# through mutter's RemoteDesktop: Tab to the Add button, then Return. Then a real key press
# through the shell runs each action once, and Zubi's status says the keys are bound.
# GNOME48_SHORTCUTS_ANSWER=cancel answers the dialog with its Cancel button instead, to show
# the test failing without the binding.
source "$(dirname "$0")/duck_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/gnome48_lib.sh"

start_gnome48_shell without-extension
version=$(gnome_shell_version)
[[ "$version" == 48.* ]] || fail "the shell answers ShellVersion '$version', not 48.x"
echo "GNOME Shell $version from the Debian 13 root, Xwayland on $DISPLAY"

# The installed entry names the copy of zubi that start_zubi_with_fake_helper runs (under
# /tmp, which the root's namespace shares).
mkdir -p "$E2E_TMP/share/applications"
sed "s|^Exec=[^ ]*|Exec=$HELPER_DIR/zubi|" "$ZUBI_SOURCE_DIR/packaging/app.zubi.desktop.desktop" \
  >"$E2E_TMP/share/applications/app.zubi.desktop.desktop"
SESSION_ENV=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland GDK_BACKEND=wayland
  GSETTINGS_BACKEND=keyfile GTK_A11Y=none "XDG_DATA_DIRS=$E2E_TMP/share:/usr/local/share:/usr/share")
# Nothing is started on demand on the test's bus: the provider, the backend, then the portal.
trixie_run "${SESSION_ENV[@]}" /usr/libexec/gnome-control-center-global-shortcuts-provider >"$E2E_TMP/provider.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.gnome.Settings.GlobalShortcutsProvider ||
  fail "the global-shortcuts provider did not start: $(tail -5 "$E2E_TMP/provider.log")"
trixie_run "${SESSION_ENV[@]}" /usr/libexec/xdg-desktop-portal-gnome >"$E2E_TMP/portal-gnome.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.impl.portal.desktop.gnome ||
  fail "xdg-desktop-portal-gnome did not start: $(tail -5 "$E2E_TMP/portal-gnome.log")"
trixie_run "${SESSION_ENV[@]}" /usr/libexec/xdg-desktop-portal -r >"$E2E_TMP/portal.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start: $(tail -5 "$E2E_TMP/portal.log")"

view() { helper_call get_settings_view; }
start_zubi_with_fake_helper
wait_for 10 grep -q "atalhos globais na sessão Wayland: portal GlobalShortcuts" "$ZUBI_ERR" ||
  fail "Zubi did not take the portal: $(cat "$ZUBI_ERR")"
[ "$(view | json_get value.desktopShortcuts.door)" = portal ] || fail "door: $(view)"
pass "Zubi takes GNOME 48's GlobalShortcuts portal"
# The page offers the desktop's own shortcut settings only where the portal can open them
# (ConfigureShortcuts, its version 2); GNOME 48 with portal 1.20 offers version 1.
portal_version=$(gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version)
can_configure=$(view | json_get value.desktopShortcuts.canConfigure)
if [[ "$portal_version" == *"uint32 1>"* ]]; then
  [ "$can_configure" = False ] || [ "$can_configure" = false ] ||
    fail "the page offers the desktop's shortcut settings on portal $portal_version: $can_configure"
  pass "no button for the desktop's shortcut settings: the portal ($portal_version) cannot open them"
else
  [ "$can_configure" = True ] || [ "$can_configure" = true ] ||
    fail "the page hides the desktop's shortcut settings on portal $portal_version"
  pass "the page offers the desktop's shortcut settings (portal $portal_version)"
fi

# --- GNOME's dialog, answered from the keyboard ------------------------------------------------
DIALOG="Add Keyboard Shortcuts"
focused_is() {
  shell_eval "global.display.focus_window !== null && global.display.focus_window.get_title() === '$1'"
}
dialog_open() {
  shell_eval "global.get_window_actors().some(a => a.meta_window.get_title() === '$DIALOG')"
}
wait_for 20 focused_is "$DIALOG" || fail "GNOME showed no '$DIALOG' dialog with the focus: $(cat "$ZUBI_ERR")"
pass "GNOME 48 asks the user in its '$DIALOG' dialog"
# The dialog's keyboard order: the two rows and their clear buttons, Cancel, then Add.
tabs=6
[ "${GNOME48_SHORTCUTS_ANSWER:-add}" = cancel ] && tabs=5
for _ in $(seq 1 "$tabs"); do
  input key 0xff09 1
  input key 0xff09 0
  sleep 0.2
done
input key 0xff0d 1
input key 0xff0d 0
wait_for 10 eval '! dialog_open' || fail "the dialog did not close on Return"
pass "the dialog answered from the keyboard (Tab x$tabs, Return)"

# --- a real key press through the shell runs each action once ----------------------------------
# press KEYSYM...: held in order, let go in reverse.
press() {
  local k
  for k in "$@"; do input key "$k" 1; done
  for ((i = $#; i >= 1; i--)); do input key "${!i}" 0; done
}
CTRL=0xffe3 SHIFT=0xffe1 KEY_M=0x6d KEY_D=0x64
wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
chasing_is false || fail "the duck chases before any key press"
press $CTRL $SHIFT $KEY_M
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M through GNOME 48 left the mood at $(config_mood) ($(view | json_get value.shortcutStatus))"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
press $CTRL $SHIFT $KEY_D
wait_for 3 chasing_is true || fail "Ctrl+Shift+D through GNOME 48 did not turn chasing on"
stays 500 chasing_is true || fail "one Ctrl+Shift+D toggled chasing more than once"
pass "a key press through GNOME 48 runs the action once (the portal's Activated)"

# --- Zubi's status: the keys are bound ----------------------------------------------------------
status=$(view | json_get value.shortcutStatus)
echo "status: $status"
for action in toggleChase cycleMood; do
  said=$(view | json_get "value.shortcutStatus.$action")
  # GNOME bound what was asked ("Press <Shift><Control>d" in its words): nothing to say.
  [ "$said" = None ] || [ "$said" = null ] ||
    fail "Zubi's status for $action says '$said' while GNOME bound it as asked and its key works"
done
pass "Zubi's status says GNOME 48 bound both actions as asked"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
