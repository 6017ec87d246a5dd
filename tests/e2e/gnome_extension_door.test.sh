#!/usr/bin/env bash
# Zubi's GNOME Shell extension through the running program, in a GNOME Wayland session's
# environment with GNOME Shell's real schema on GSettings' keyfile backend and a stand-in
# for the shell: nothing is written before the user asks; turning it on copies the build
# the shell needs from the folder beside the program's and lists it; turning it off keeps
# the files; another program listing it reaches the view; at the next start an outdated
# copy the user turned on is replaced, with one line saying a login is needed.
source "$(dirname "$0")/tray_lib.sh"
source "$(dirname "$0")/shortcuts_lib.sh"

UUID=zubi@app.zubi.desktop
SCHEMA=/usr/share/glib-2.0/schemas/org.gnome.shell.gschema.xml
[ -f "$SCHEMA" ] || fail "GNOME Shell's schema is not installed (gnome-shell-common)"
BUILDS="$ZUBI_BUILD_DIR/gnome-shell-extension"
[ -f "$BUILDS/esm/$UUID/extension.js" ] || fail "the extension was not built in $BUILDS"
mkdir -p "$E2E_TMP/schemas"
cp "$SCHEMA" "$E2E_TMP/schemas/"
glib-compile-schemas "$E2E_TMP/schemas"
export GSETTINGS_SCHEMA_DIR="$E2E_TMP/schemas" GSETTINGS_BACKEND=keyfile
# GTK needs the system's data folders too; none holds Zubi's extension.
export XDG_DATA_HOME="$E2E_TMP/data" XDG_DATA_DIRS="$E2E_TMP/system:/usr/local/share:/usr/share"
[ ! -e "/usr/share/gnome-shell/extensions/$UUID" ] || fail "Zubi's extension is installed system-wide here"
COPY="$XDG_DATA_HOME/gnome-shell/extensions/$UUID"
# The program runs from $E2E_TMP/app: its builds are looked for beside that folder.
cp -r "$BUILDS" "$E2E_TMP/gnome-shell-extension"

ext() { helper_call get_settings_view | json_get "value.gnomeExtension.$1"; }
ext_is() { [ "$(ext "$1")" = "$2" ]; }
enabled() { gsettings get org.gnome.shell enabled-extensions; }

start_x
start_session_bus
start_stand_in "$ZUBI_SOURCE_DIR/tests/integration/gnome/fake_gnome_shell.py" "$E2E_TMP/shell.log"
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method app.zubi.test.FakeShell.Configure 47.1 false 2.0 true >/dev/null || fail "the stand-in took no setting"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=wayland-zubi-test
start_zubi_with_fake_helper
wait_for 5 ext_is state not-installed || fail "state at start: $(ext state) ($(cat "$ZUBI_ERR"))"
ext_is offered true || fail "not offered"
[ ! -e "$XDG_DATA_HOME/gnome-shell" ] || fail "files written before the user asked"
[ "$(enabled)" = "@as []" ] || fail "listed before the user asked: $(enabled)"
pass "offered on GNOME's Wayland session, nothing written before the user asks"

[ "$(helper_call set_gnome_extension '{"enabled":true}' | json_get ok)" = true ] || fail "turning it on was refused"
cmp -s "$BUILDS/esm/$UUID/extension.js" "$COPY/extension.js" || fail "the module build for GNOME 47 was not copied"
cmp -s "$BUILDS/esm/$UUID/metadata.json" "$COPY/metadata.json" || fail "metadata.json was not copied"
[ "$(enabled)" = "['$UUID']" ] || fail "enabled-extensions: $(enabled)"
ext_is state needs-login || fail "state after turning it on: $(ext state)"
pass "turning it on copies the build for the running shell and lists it; it waits for the next login"

[ "$(helper_call set_gnome_extension '{"enabled":false}' | json_get ok)" = true ] || fail "turning it off was refused"
[ "$(enabled)" = "@as []" ] || fail "still listed: $(enabled)"
[ -f "$COPY/extension.js" ] || fail "the files went"
ext_is state off || fail "state after turning it off: $(ext state)"
gsettings set org.gnome.shell enabled-extensions "['$UUID']"
wait_for 5 ext_is state needs-login || fail "GNOME's settings changed by another program did not reach the view: $(ext state)"
pass "turning it off keeps the files; a change made elsewhere reaches the view"

stop_zubi TERM
echo "// an older Zubi's extension" >"$COPY/extension.js"
start_zubi_with_fake_helper
wait_for 5 ext_is state needs-login || fail "state after the update: $(ext state) ($(cat "$ZUBI_ERR"))"
cmp -s "$BUILDS/esm/$UUID/extension.js" "$COPY/extension.js" || fail "the outdated copy was not replaced"
grep -q '^\[zubi\] a extensão do Zubi para o GNOME foi atualizada' "$ZUBI_ERR" || fail "no line about the update: $(cat "$ZUBI_ERR")"
pass "an outdated copy the user turned on is replaced at start, and a line says a login is needed"
