#!/usr/bin/env bash
# On Debian 13's KWin 6.3 (headless from the Debian 13 root, hosting kglobalaccel) with the
# root's xdg-desktop-portal 1.20 and xdg-desktop-portal-kde, Zubi with its desktop entry
# installed (on the portal's and KWin's XDG_DATA_DIRS, under the test's folder in /tmp, which
# the root's namespace shares, naming the copy of zubi under test by its path; KService's
# cache built in the root) registers with the portal, and its two keys, pressed through
# KWin's fake input, each run their action once, and its status says they are bound.
# Plasma 6.3's backend asks the user nothing: BindShortcuts hands the keys to kglobalaccel
# under a component named after the app id and answers at once (it also asks for System
# Settings' page systemsettings://kcm_keys/<app id>, which the root cannot open). Through the
# portal the test checks that answer, that component's keys and one Activated per press;
# through kglobalaccel, Zubi's own component.
# KWIN6_PORTAL_BIND_NO_CACHE=1 leaves KWin without the entry (and kglobalaccel without the
# service it names).
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"
source "$(dirname "$0")/trixie_lib.sh"

FAKE_INPUT="$ZUBI_BUILD_DIR/tests/e2e/zubi_kwin_fake_input"
[ -x "$FAKE_INPUT" ] || fail "missing $FAKE_INPUT (build the zubi_kwin_fake_input target)"
PORTAL_KDE=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
[ -x "$TRIXIE_ROOT$PORTAL_KDE" ] || skip "the Debian 13 root has no xdg-desktop-portal-kde"

# Linux key codes.
CTRL=29 SHIFT=42 KEY_D=32 KEY_M=50

# Plasma 6's kglobalaccel (inside KWin) keeps an app's keys under a component named after
# its desktop entry only when it finds the entry: KWin sees the test's folder first, the
# root's after, and KService's cache is the test's own, built inside the root over a menu
# that takes in every entry (Plasma's catch-all menu, which the root lacks).
mkdir -p "$E2E_TMP/share/applications" "$E2E_TMP/cache" "$XDG_CONFIG_HOME/menus"
if [ "${KWIN6_PORTAL_BIND_NO_ENTRY:-}" != 1 ]; then
  sed "s|^Exec=[^ ]*|Exec=$HELPER_DIR/zubi|" "$ZUBI_SOURCE_DIR/packaging/app.zubi.desktop.desktop" \
    >"$E2E_TMP/share/applications/app.zubi.desktop.desktop"
fi
cat >"$XDG_CONFIG_HOME/menus/applications.menu" <<'MENU'
<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"
 "http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd">
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
MENU
KWIN_DATA_DIRS="$E2E_TMP/share:/usr/share"
if [ "${KWIN6_PORTAL_BIND_NO_CACHE:-}" != 1 ]; then
  trixie_run XDG_DATA_DIRS="$KWIN_DATA_DIRS" XDG_CACHE_HOME="$E2E_TMP/cache" \
    kbuildsycoca6 --noincremental >"$E2E_TMP/sycoca.log" 2>&1 ||
    fail "kbuildsycoca6 failed in the root: $(tail -5 "$E2E_TMP/sycoca.log")"
  TRIXIE_KWIN_ENV="XDG_DATA_DIRS=$KWIN_DATA_DIRS XDG_CACHE_HOME=$E2E_TMP/cache"
fi
start_trixie_kwin --width 1280 --height 800 --no-lockscreen
echo "KWin $(kwin_version) from $TRIXIE_ROOT"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
wait_for 20 owned --session org.kde.kglobalaccel || fail "KWin 6 hosts no kglobalaccel: $(tail -5 "$E2E_TMP/kwin.log")"

mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal" "$E2E_TMP/share/applications"
[ -f "$TRIXIE_ROOT/usr/share/xdg-desktop-portal/kde-portals.conf" ] ||
  printf '[preferred]\ndefault=kde\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/kde-portals.conf"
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
# plasma_keys COMPONENT ACTION TEXT: the keys kglobalaccel holds for that action.
plasma_keys() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.shortcut "['$1', '$2', '$1', '$3']"
}
# What Zubi asks of the portal and what the portal says back, as the bus carries it.
dbus-monitor --session "interface=org.freedesktop.host.portal.Registry" \
  "interface=org.freedesktop.portal.GlobalShortcuts" "interface=org.freedesktop.portal.Request" \
  >"$E2E_TMP/monitor.log" 2>&1 &
E2E_PIDS+=("$!")
wait_for 5 grep -q NameAcquired "$E2E_TMP/monitor.log" || fail "dbus-monitor did not start"

start_zubi_with_fake_helper
wait_for 10 grep -q "^\[zubi\] atalhos globais na sessão Wayland: " "$ZUBI_ERR" || fail "Zubi chose no door: $(cat "$ZUBI_ERR")"
grep -q "não aceitou" "$ZUBI_ERR" && fail "the portal refused Zubi although its entry is installed: $(cat "$ZUBI_ERR")"
[ "$(grep -c 'member=Register$' "$E2E_TMP/monitor.log")" = 1 ] &&
  grep -A1 'member=Register$' "$E2E_TMP/monitor.log" | grep -qF 'string "app.zubi.desktop"' ||
  fail "Zubi did not name itself to the portal once: $(cat "$E2E_TMP/monitor.log")"
door=$(view | json_get value.desktopShortcuts.door)
pass "Zubi, named by its installed entry, registers with the portal and takes the door '$door'"

# Qt's codes: Ctrl 0x04000000, Shift 0x02000000, then the key's letter.
D_KEYS="([100663364],)" M_KEYS="([100663373],)"
case "$door" in
  portal)
    # The portal's answer to BindShortcuts: the one Response after it, code 0, both keys.
    bind_answer() {
      awk '/member=BindShortcuts$/ {b=1} b && /member=Response$/ {r=1} r' "$E2E_TMP/monitor.log" |
        awk 'NR > 1 && /^(signal|method)/ {exit} {print}'
    }
    wait_for 10 eval 'bind_answer | grep -q .' ||
      fail "the portal did not answer BindShortcuts: $(grep member= "$E2E_TMP/monitor.log" | tail -5) ($(tail -5 "$E2E_TMP/portal-kde.log"))"
    answer=$(bind_answer)
    [ "$(grep -c 'member=BindShortcuts$' "$E2E_TMP/monitor.log")" = 1 ] ||
      fail "Zubi asked to bind $(grep -c 'member=BindShortcuts$' "$E2E_TMP/monitor.log") times"
    sed -n 2p <<<"$answer" | grep -qx ' *uint32 0' || fail "BindShortcuts was not granted: $answer"
    grep -qF 'string "Ctrl+Shift+D"' <<<"$answer" && grep -qF 'string "Ctrl+Shift+M"' <<<"$answer" ||
      fail "the answer does not bind both keys: $answer"
    pass "BindShortcuts answered at once, with no dialog (code 0, Ctrl+Shift+D and Ctrl+Shift+M)"
    # Plasma's backend hands the keys to kglobalaccel, under a component named after the app id.
    component=app.zubi.desktop
    ;;
  kglobalaccel) component=zubi ;;
  *) fail "door '$door' on Plasma 6: $(cat "$ZUBI_ERR")" ;;
esac
[ "$(plasma_keys $component toggleChase 'Perseguir o cursor')" = "$D_KEYS" ] ||
  fail "kglobalaccel holds $(plasma_keys $component toggleChase 'Perseguir o cursor') for toggleChase in component $component, which it has $(gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel --method org.kde.KGlobalAccel.getComponent $component 2>&1 || true)"
[ "$(plasma_keys $component cycleMood 'Trocar de humor')" = "$M_KEYS" ] ||
  fail "kglobalaccel holds $(plasma_keys $component cycleMood 'Trocar de humor') for cycleMood in component $component"
pass "kglobalaccel holds Ctrl+Shift+D and Ctrl+Shift+M in the component $component"

status=$(view | json_get value.shortcutStatus)
for action in toggleChase cycleMood; do
  said=$(view | json_get "value.shortcutStatus.$action")
  [ "$said" = None ] || [ "$said" = null ] || fail "Zubi's status for $action says '$said' ($status)"
done
pass "Zubi's status says both keys are bound ($status)"

activated() { grep -A3 'member=Activated$' "$E2E_TMP/monitor.log" | grep -c "string \"$1\"" || true; }
through_portal() { [ "$door" != portal ] || [ "$(activated "$1")" = 1 ]; }
wait_for 3 mood_is feliz || fail "first-run config.json missing or not feliz"
chasing_is false || fail "the duck chases before any key press"
press $CTRL $SHIFT $KEY_M
wait_for 3 mood_is raiva || fail "Ctrl+Shift+M through KWin 6 left the mood at $(config_mood) ($(grep member= "$E2E_TMP/monitor.log" | tail -3))"
stays 500 mood_is raiva || fail "one Ctrl+Shift+M moved the mood on to $(config_mood)"
through_portal cycleMood || fail "the portal sent $(activated cycleMood) Activated for cycleMood"
press $CTRL $SHIFT $KEY_D
wait_for 3 chasing_is true || fail "Ctrl+Shift+D through KWin 6 did not turn chasing on"
stays 500 chasing_is true || fail "one Ctrl+Shift+D toggled chasing more than once"
through_portal toggleChase || fail "the portal sent $(activated toggleChase) Activated for toggleChase"
pass "Ctrl+Shift+M and Ctrl+Shift+D through KWin 6 each run their action once (door $door)"

stop_zubi TERM
[ "$ZUBI_STATUS" = 0 ] || fail "zubi ended with status $ZUBI_STATUS"
grep -v '^\[zubi\]' "$ZUBI_ERR" | grep -q . && fail "unexpected output on standard error: $(cat "$ZUBI_ERR")"
pass "zubi ends cleanly"
