#!/usr/bin/env bash
# On Debian 13's KWin 6 (headless from the Debian 13 root, hosting kglobalaccel) with the
# root's xdg-desktop-portal 1.20 and xdg-desktop-portal-kde offering GlobalShortcuts, a Zubi
# whose desktop entry is not installed cannot name itself to the portal (Registry.Register
# refuses an id without an entry, and portal 1.21+ refuses GlobalShortcuts without an id):
# it takes Plasma's kglobalaccel instead, and its start-up line says why. A real key press
# through KWin's fake input then runs each action once.
# KWIN6_PORTAL_WITH_ENTRY=1 installs the entry: Register is then accepted and no line says
# it was refused, so the test must fail (the check that the line tells the refusal).
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/trixie_lib.sh"

FAKE_INPUT="$ZUBI_BUILD_DIR/tests/e2e/zubi_kwin_fake_input"
[ -x "$FAKE_INPUT" ] || fail "missing $FAKE_INPUT (build the zubi_kwin_fake_input target)"
PORTAL_KDE=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
[ -x "$TRIXIE_ROOT$PORTAL_KDE" ] || skip "the Debian 13 root has no xdg-desktop-portal-kde"

# Linux key codes.
CTRL=29 SHIFT=42 KEY_D=32 KEY_M=50

start_trixie_kwin --width 1280 --height 800 --no-lockscreen
echo "KWin $(kwin_version) from $TRIXIE_ROOT"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
wait_for 20 owned --session org.kde.kglobalaccel || fail "KWin 6 hosts no kglobalaccel: $(tail -5 "$E2E_TMP/kwin.log")"

# The portal picks its backend by XDG_CURRENT_DESKTOP's kde-portals.conf, which Plasma's
# workspace ships and the root (without it) lacks: the test's own names the kde backend.
mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal" "$E2E_TMP/share/applications"
[ -f "$TRIXIE_ROOT/usr/share/xdg-desktop-portal/kde-portals.conf" ] ||
  printf '[preferred]\ndefault=kde\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/kde-portals.conf"
# Zubi's entry goes nowhere the portal looks, unless asked for (to show the test failing).
if [ "${KWIN6_PORTAL_WITH_ENTRY:-}" = 1 ]; then
  sed "s|^Exec=[^ ]*|Exec=$HELPER_DIR/zubi|" "$ZUBI_SOURCE_DIR/packaging/app.zubi.desktop.desktop" \
    >"$E2E_TMP/share/applications/app.zubi.desktop.desktop"
fi
entries=$(find "$TRIXIE_ROOT/usr/share/applications" "$TRIXIE_ROOT/usr/local/share/applications" -name 'app.zubi.desktop*' 2>/dev/null || true)
[ -z "$entries" ] || fail "the root holds an entry for Zubi: $entries"
SESSION_ENV=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
  "XDG_DATA_DIRS=$E2E_TMP/share:/usr/local/share:/usr/share")
# Nothing is started on demand on the test's bus: the backend first, then the portal.
trixie_run "${SESSION_ENV[@]}" "$PORTAL_KDE" >"$E2E_TMP/portal-kde.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.impl.portal.desktop.kde ||
  fail "xdg-desktop-portal-kde did not start: $(tail -5 "$E2E_TMP/portal-kde.log")"
trixie_run "${SESSION_ENV[@]}" /usr/libexec/xdg-desktop-portal -r >"$E2E_TMP/portal.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 30 owned --session org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start: $(tail -5 "$E2E_TMP/portal.log")"
gs_version=$(gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version)
[[ "$gs_version" =~ ^\(\<uint32\ [1-9][0-9]*\>,\)$ ]] ||
  fail "no GlobalShortcuts portal: $gs_version ($(tail -5 "$E2E_TMP/portal.log"; tail -5 "$E2E_TMP/portal-kde.log"))"
pass "xdg-desktop-portal with Plasma's backend offers GlobalShortcuts $gs_version"

view() { helper_call get_settings_view; }
press() { local IFS=,; "$FAKE_INPUT" keys "$*" || fail "KWin took no key press"; }
plasma_keys() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.shortcut "['zubi', '$1', 'Zubi', '$2']"
}
# What Zubi asks of the portal, as the bus carries it.
dbus-monitor --session "interface=org.freedesktop.host.portal.Registry" \
  "interface=org.freedesktop.portal.GlobalShortcuts" >"$E2E_TMP/monitor.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 5 grep -q NameAcquired "$E2E_TMP/monitor.log" || fail "dbus-monitor did not start"

start_zubi_with_fake_helper
why="o portal não aceitou o id do Zubi (Could not register app ID: App info not found for 'app.zubi.desktop'): os atalhos vão pelo serviço do Plasma"
wait_for 10 grep -qF "[zubi] $why" "$ZUBI_ERR" || fail "the start-up does not say why the portal was left: $(cat "$ZUBI_ERR")"
grep -qx "\[zubi\] atalhos globais na sessão Wayland: serviço de atalhos do Plasma (kglobalaccel)" "$ZUBI_ERR" ||
  fail "the start-up does not name kglobalaccel: $(cat "$ZUBI_ERR")"
[ "$(view | json_get value.desktopShortcuts.door)" = kglobalaccel ] || fail "door: $(view) ($(cat "$ZUBI_ERR"))"
[ "$(grep -c 'member=Register$' "$E2E_TMP/monitor.log")" = 1 ] &&
  grep -A1 'member=Register$' "$E2E_TMP/monitor.log" | grep -qF 'string "app.zubi.desktop"' ||
  fail "Zubi did not name itself to the portal once: $(cat "$E2E_TMP/monitor.log")"
grep -q 'interface=org.freedesktop.portal.GlobalShortcuts' "$E2E_TMP/monitor.log" &&
  fail "Zubi went on to the portal's GlobalShortcuts after the refusal: $(grep GlobalShortcuts "$E2E_TMP/monitor.log")"
pass "Zubi without its entry, refused by Register, takes kglobalaccel and says why"

# Qt's codes: Ctrl 0x04000000, Shift 0x02000000, then the key's letter.
chase_keys() { [ "$(plasma_keys toggleChase 'Perseguir o cursor')" = "$1" ]; }
wait_for 5 chase_keys "([100663364],)" || fail "Plasma holds $(plasma_keys toggleChase 'Perseguir o cursor') for toggleChase"
[ "$(plasma_keys cycleMood 'Trocar de humor')" = "([100663373],)" ] || fail "Plasma holds $(plasma_keys cycleMood 'Trocar de humor') for cycleMood"
wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
press $CTRL $SHIFT $KEY_M
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M through KWin 6 left the mood at $(config_mood) ($(tail -3 "$E2E_TMP/kwin.log"))"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
press $CTRL $SHIFT $KEY_D
wait_for 3 chasing_is true || fail "Ctrl+Shift+D through KWin 6 did not turn chasing on"
stays 500 chasing_is true || fail "one Ctrl+Shift+D toggled chasing more than once"
pass "Ctrl+Shift+M and Ctrl+Shift+D through KWin 6 each run their action once"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi ends cleanly"
