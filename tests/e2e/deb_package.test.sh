#!/usr/bin/env bash
# The Debian package from CPack: its files under /usr, and a Depends line computed by
# dpkg-shlibdeps that names the GTK, WebKitGTK and appindicator libraries.
source "$(dirname "$0")/lib.sh"

(cd "$ZUBI_BUILD_DIR" && cpack --config CPackConfig.cmake -B "$E2E_TMP/out") >"$E2E_TMP/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -20 "$E2E_TMP/cpack.log")"
deb=$(ls "$E2E_TMP"/out/zubi_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no zubi_*.deb written: $(tail -5 "$E2E_TMP/cpack.log")"

files=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/zubi ./usr/libexec/zubi/zubi-settings ./usr/share/applications/app.zubi.desktop.desktop \
  ./usr/share/metainfo/app.zubi.desktop.metainfo.xml ./usr/share/man/man1/zubi.1 \
  ./usr/share/icons/hicolor/16x16/apps/app.zubi.desktop.png ./usr/share/icons/hicolor/512x512/apps/app.zubi.desktop.png; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
pass "$(basename "$deb") holds the program, its helper, menu entry, metainfo, man page and icons"

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
[ "$(dpkg-deb --field "$deb" Package)" = zubi ] || fail "package name: $(dpkg-deb --field "$deb" Package)"
[ "$(dpkg-deb --field "$deb" Version)" = 0.1.0 ] || fail "version: $(dpkg-deb --field "$deb" Version)"
# Installed programs carry no debugging sections.
dpkg-deb -x "$deb" "$E2E_TMP/x"
sections=$(readelf -S "$E2E_TMP/x/usr/bin/zubi")
grep -q '\.debug_info' <<<"$sections" && fail "usr/bin/zubi is not stripped"
# The entry names the packaged program by its path, for KWin's grant of its fake input.
entry="$E2E_TMP/x/usr/share/applications/app.zubi.desktop.desktop"
grep -qx 'Exec=/usr/bin/zubi' "$entry" || fail "the packaged entry's Exec: $(grep '^Exec=' "$entry")"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' "$entry" || fail "the packaged entry asks KWin for nothing"
desktop-file-validate "$entry" >"$E2E_TMP/v.log" 2>&1 || fail "desktop-file-validate: $(cat "$E2E_TMP/v.log")"
pass "Depends names GTK, WebKitGTK and appindicator: $depends"
