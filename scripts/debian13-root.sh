#!/usr/bin/env bash
# Makes, once per machine, a Debian 13 (trixie) root holding the newer desktops (KWin 6,
# GNOME Shell 48, xdg-desktop-portal 1.20) for the end-to-end tests, which run them from it
# while Zubi runs on the host. The root lives outside the work tree so that fresh clones and
# CI on this machine reuse it; it is made again when the package list below changes.
#
# Exit status: 0 when the root is ready (made now or before), 77 when this machine cannot
# make it (not root, no debootstrap, the package registry out of reach), 1 when making failed.
set -uo pipefail

ROOT=${ZUBI_TRIXIE_ROOT:-/var/cache/zubi/trixie-root}
SUITE=trixie

# What the tests run from the root. Changing this list makes the root anew.
PACKAGES=(
  # KWin 6 with its Xwayland, and systemd's logind pieces that its dependencies ask for
  # (debootstrap cannot resolve the virtual "logind" itself, so they come in a second step).
  kwin-wayland xwayland libpam-systemd systemd-sysv dbus dbus-user-session
  # GNOME Shell 48, and the stand-in logind it needs on a private system bus.
  gnome-shell python3-dbusmock
  # The portals: the frontend with its KDE and GNOME backends; the KDE one runs on Qt's
  # Wayland platform plugin.
  xdg-desktop-portal xdg-desktop-portal-kde xdg-desktop-portal-gnome qt6-wayland
  # gdbus for calls made from inside the root.
  libglib2.0-bin
)

say() { printf '[zubi] %s\n' "$*" >&2; }

list_hash() { printf '%s\n' "$SUITE" "${PACKAGES[@]}" | sha256sum | cut -d' ' -f1; }
HASH=$(list_hash)
STAMP=.zubi-packages.sha256

ready() { [ -f "$ROOT/$STAMP" ] && [ "$(cat "$ROOT/$STAMP")" = "$HASH" ]; }
ready && exit 0

[ "$(id -u)" = 0 ] || { say "não foi possível criar a raiz do Debian 13 em $ROOT: é preciso ser root"; exit 77; }
command -v debootstrap >/dev/null ||
  { say "não foi possível criar a raiz do Debian 13: falta o debootstrap (apt-get install debootstrap)"; exit 77; }
[ -f "/usr/share/debootstrap/scripts/$SUITE" ] ||
  { say "não foi possível criar a raiz do Debian 13: este debootstrap não conhece $SUITE"; exit 77; }

# The mirror this machine's apt already uses for Debian itself.
mirror() {
  local f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb822 ("URIs: ...") and one-line ("deb URI suite ...") forms; the first Debian
    # archive (not its security archive) wins.
    uri=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i} /^deb[ \t]/ {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; break}}' "$f" |
      grep -E '/debian/?$' | head -1)
    [ -n "$uri" ] && { printf '%s\n' "${uri%/}"; return; }
  done
  return 1
}
MIRROR=${ZUBI_DEBIAN_MIRROR:-$(mirror)} ||
  { say "não foi possível criar a raiz do Debian 13: nenhum espelho do Debian em /etc/apt/sources.list*"; exit 77; }
if ! timeout 60 /usr/lib/apt/apt-helper download-file "$MIRROR/dists/$SUITE/InRelease" "$(mktemp -u)" >/dev/null 2>&1; then
  say "não foi possível criar a raiz do Debian 13: o repositório $MIRROR não responde"
  exit 77
fi

# One maker at a time per machine (a test run and CI may both ask); the second waits and
# then finds the root ready.
mkdir -p "$(dirname "$ROOT")"
exec 9>"$ROOT.lock"
flock 9
ready && exit 0

NEW="$ROOT.new"
unmount_all() {
  local m
  # Deepest first; lazily, so a process still holding one cannot keep it mounted.
  for m in $(awk -v r="$NEW/" 'index($2, r) == 1 {print $2}' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
}
trap unmount_all EXIT
trap 'exit 1' INT TERM HUP

start=$(date +%s)
unmount_all
rm -rf "$NEW"
log="$(dirname "$ROOT")/trixie-root.log"
say "criando a raiz do Debian 13 em $ROOT a partir de $MIRROR (uns 10 minutos; registro em $log)"
{
  debootstrap --variant=minbase "$SUITE" "$NEW" "$MIRROR" &&
    printf '#!/bin/sh\nexit 101\n' >"$NEW/usr/sbin/policy-rc.d" &&
    chmod +x "$NEW/usr/sbin/policy-rc.d" &&
    mount -t proc proc "$NEW/proc" &&
    mount --rbind /dev "$NEW/dev" &&
    mount --rbind /sys "$NEW/sys" &&
    cp /etc/resolv.conf "$NEW/etc/resolv.conf" &&
    chroot "$NEW" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get update &&
    chroot "$NEW" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get install -y "${PACKAGES[@]}" &&
    chroot "$NEW" apt-get clean
} >"$log" 2>&1
status=$?
unmount_all
if [ "$status" != 0 ]; then
  say "falhou a criação da raiz do Debian 13 (status $status): $(tail -3 "$log" | tr '\n' ' ')"
  exit 1
fi
printf '%s\n' "$HASH" >"$NEW/$STAMP"
# The old root goes only once the new one is whole.
rm -rf "$ROOT.old"
[ -d "$ROOT" ] && mv "$ROOT" "$ROOT.old"
mv "$NEW" "$ROOT" && rm -rf "$ROOT.old"
say "raiz do Debian 13 pronta em $ROOT em $(($(date +%s) - start)) s ($(du -sh "$ROOT" 2>/dev/null | cut -f1))"
