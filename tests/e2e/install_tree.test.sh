#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR under a prefix of its own: the tree a package
# carries, accepted by the desktop entry and AppStream validators, icons that decode at
# their sizes and show the duck's colours on a transparent ground. Then the installed zubi
# runs from that tree with a PATH that holds neither executable: its duck shows and its
# first-run settings window comes from the installed helper in libexec, and its duck
# window carries the installed icon.
source "$(dirname "$0")/lib.sh"

DEST="$E2E_TMP/dest"
PREFIX=/opt/zubi-test
ROOT="$DEST$PREFIX"
DESTDIR="$DEST" cmake --install "$ZUBI_BUILD_DIR" --prefix "$PREFIX" >"$E2E_TMP/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$E2E_TMP/install.log")"

sizes=(16 24 32 48 64 128 256 512)
want=(bin/zubi libexec/zubi/zubi-settings share/applications/app.zubi.desktop.desktop
      share/metainfo/app.zubi.desktop.metainfo.xml share/man/man1/zubi.1)
for n in "${sizes[@]}"; do want+=("share/icons/hicolor/${n}x${n}/apps/app.zubi.desktop.png"); done
# The GNOME Shell extension in both module formats, copied to the user only when asked.
for format in legacy esm; do
  for f in extension.js metadata.json; do want+=("share/zubi/gnome-shell-extension/$format/zubi@app.zubi.desktop/$f"); done
done
for f in "${want[@]}"; do [ -f "$ROOT/$f" ] || fail "missing $PREFIX/$f"; done
for f in bin/zubi libexec/zubi/zubi-settings; do [ -x "$ROOT/$f" ] || fail "$f is not executable"; done
got=$(cd "$DEST" && find . -type f | sort)
[ "$(wc -l <<<"$got")" -eq "${#want[@]}" ] || fail "unexpected files installed: $got"
pass "the installed tree holds exactly the ${#want[@]} expected files"

desktop-file-validate "$ROOT/share/applications/app.zubi.desktop.desktop" >"$E2E_TMP/v.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$E2E_TMP/v.log")"
grep -qx 'Icon=app.zubi.desktop' "$ROOT/share/applications/app.zubi.desktop.desktop" || fail "desktop entry names another icon"
# KWin lets the program move the pointer on Plasma only when an entry names it by its path.
grep -qx "Exec=$PREFIX/bin/zubi" "$ROOT/share/applications/app.zubi.desktop.desktop" ||
  fail "the desktop entry's Exec is not the installed program: $(grep '^Exec=' "$ROOT/share/applications/app.zubi.desktop.desktop")"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' "$ROOT/share/applications/app.zubi.desktop.desktop" ||
  fail "the desktop entry does not ask KWin for its fake input"
appstreamcli validate --no-net "$ROOT/share/metainfo/app.zubi.desktop.metainfo.xml" >"$E2E_TMP/v.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$E2E_TMP/v.log")"
grep -q '^\.TH ZUBI 1' "$ROOT/share/man/man1/zubi.1" || fail "the man page has no title line"
pass "desktop entry, metainfo and man page validate"

# One version, the project's: what the program says, the man page and the metainfo agree.
version=$("$ROOT/bin/zubi" --version | sed -n 's/^Zubi //p')
[ -n "$version" ] || fail "zubi --version names no version"
grep -qE "^\.TH ZUBI 1 .*\"Zubi $version\"" "$ROOT/share/man/man1/zubi.1" ||
  fail "the man page's title line is not of version $version: $(head -1 "$ROOT/share/man/man1/zubi.1")"
grep -qF "<release version=\"$version\"" "$ROOT/share/metainfo/app.zubi.desktop.metainfo.xml" ||
  fail "the metainfo's release is not version $version"
# ... because they take it from the CMake project: no source writes it out.
written=$(grep -rlF "$version" "$ZUBI_SOURCE_DIR"/{src,packaging,ui} || true)
[ -z "$written" ] || fail "version $version written out in: $written"
pass "the man page and the metainfo carry version $version, as zubi --version says"

# The default duck: yellow body, darker yellow shade, brown outline, orange beak.
for n in "${sizes[@]}"; do
  icon="$ROOT/share/icons/hicolor/${n}x${n}/apps/app.zubi.desktop.png"
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${n}x${n}" ] || fail "icon $n: $(identify "$icon" 2>&1)"
  hist=$(convert "$icon" -depth 8 -format %c histogram:info:-)
  for hex in FFD84D 4A3320 FF9D1C; do
    grep -qi "#${hex}FF" <<<"$hist" || fail "icon $n lacks the duck's #$hex: $hist"
  done
  corner=$(convert "$icon" -depth 8 -format '%[fx:int(255*p{0,0}.a)]' info:)
  [ "$corner" = 0 ] || fail "icon $n is not transparent at its corner (alpha $corner)"
done
pass "icons at ${sizes[*]} decode and show the duck on transparency"
# Deflated: stored, the 512 px picture alone is a megabyte; the duck's flat colours pack
# all of them into a few kilobytes.
icon_bytes=$(cat "$ROOT"/share/icons/hicolor/*/apps/app.zubi.desktop.png | wc -c)
[ "$icon_bytes" -lt 65536 ] || fail "the icons take $icon_bytes bytes: not compressed"
pass "the icons take $icon_bytes bytes together"

# The installed program, found through a PATH that lists only its own bin/.
start_x
start_wm
ZUBI_BIN="$ROOT/bin/zubi"
PATH="$ROOT/bin:/usr/bin:/bin" command -v zubi-settings >/dev/null && fail "zubi-settings is on PATH"
# The icon theme is looked up under the tree's share/ as it would be under /usr/share.
PATH="$ROOT/bin:/usr/bin:/bin" XDG_DATA_DIRS="$ROOT/share:/usr/share" start_zubi
wait_for 10 duck_window || fail "the installed zubi shows no duck ($(cat "$ZUBI_ERR"))"
# Read whole first: grep -q would close the pipe on xprop's long output (pipefail).
duck_has_icon() {
  local w icons
  w=$(duck_window) || return 1
  icons=$(xprop -id "$w" _NET_WM_ICON 2>/dev/null) || return 1
  grep -q 'Icon (' <<<"$icons"
}
wait_for 10 duck_has_icon || fail "the duck window carries no icon"
wait_for 30 has_settings_window || fail "the installed zubi opened no settings window ($(cat "$ZUBI_ERR"))"
helper=$(helper_pids)
[ -n "$helper" ] || fail "the settings window is not the installed zubi's helper"
[ "$(readlink "/proc/$helper/exe")" = "$ROOT/libexec/zubi/zubi-settings" ] ||
  fail "the helper runs from $(readlink "/proc/$helper/exe")"
pass "the installed zubi shows its duck with the installed icon and starts its helper from libexec"
stop_zubi TERM
