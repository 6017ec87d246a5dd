#!/usr/bin/env bash
# Installs the Debian packages Zubi needs, and does nothing when all are already present:
#   --runtime-only  building, running and packaging the Linux program (make run, make deb)
#   --windows       that plus the Windows cross build (make windows)
#   (nothing)       everything, the tests' tools too (make test)
set -euo pipefail

runtime=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libx11-xcb-dev libxext-dev libxtst-dev libxi-dev libxrandr-dev nlohmann-json3-dev
  file  # CPack reads the executables' type with it when it makes the .deb
  zlib1g-dev  # the icons are deflated when they are rendered
  # KWin's fake-input protocol, which moves the pointer on Plasma's Wayland sessions: the
  # Wayland client library and the protocol's XML its code is generated from
  libwayland-dev plasma-wayland-protocols
)
testing=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils x11-xserver-utils imagemagick openbox xsettingsd
  xcompmgr  # a compositor the duck painter's test starts and stops under the duck
  wmctrl  # switches a test window to full-screen (this xdotool has no windowstate)
  dbus dbus-x11 libglib2.0-bin python3-gi python3-dbus gir1.2-glib-2.0 trayer
  # KDE Plasma's compositor, run headless for the KWin script's, the pointer grab's and
  # Plasma's shortcut tests, and a GTK window on it through python3-gi (the fake-input
  # client that moves its pointer builds from the program's own build packages)
  kwin-wayland gir1.2-gtk-3.0
  chromium
  desktop-file-utils appstream
  gdb  # stacks of a program that hangs in an end-to-end test
  gnome-settings-daemon-common  # GNOME's keybinding schemas, for its custom shortcuts
  gnome-shell-common  # GNOME Shell's settings schema (org.gnome.shell), for its extension's test
  nodejs npm
  # GNOME Shell 43, run headless for the extension's end-to-end test, with a stand-in
  # logind on a private system bus
  gnome-shell python3-dbusmock
  gjs  # runs the extension's legacy build on a private bus in its test
  debootstrap  # makes the Debian 13 root that holds KWin 6 and GNOME Shell 48 for their tests
)
# The Windows build (make windows) and its tests under Wine.
windows=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 wine
  nsis dpkg-dev  # the installer; dpkg-source unpacks cpp-httplib's sources (below)
  googletest  # sources the cross build's configuration compiles its test binaries from
)

mode=${1:-all}
case "$mode" in
  --runtime-only) want=("${runtime[@]}") ;;
  --windows) want=("${runtime[@]}" "${windows[@]}") ;;
  all) want=("${runtime[@]}" "${testing[@]}" "${windows[@]}") ;;
  *) echo "[zubi] uso: install-deps.sh [--runtime-only | --windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node/npm may come from outside Debian on some machines; a working binary is enough
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "[zubi] instalando pacotes: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# cpp-httplib, the Windows program's settings server: Debian's libcpp-httplib-dev holds
# only its declarations (the code is a Linux library), so the whole single header comes
# from Debian's source package, with Debian's patches, into /usr/src/cpp-httplib. The
# source lists are the machine's own package lists, turned to sources in a folder of ours.
httplib=/usr/src/cpp-httplib
if [ "$mode" != "--runtime-only" ] && [ ! -f "$httplib/httplib.h" ]; then
  echo "[zubi] buscando o código do cpp-httplib nos fontes do Debian" >&2
  tmp=$(mktemp -d)
  mkdir -p "$tmp/lists/partial" "$tmp/parts"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f"
  done >"$tmp/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$tmp/parts/$(basename "$f")"
  done
  opts=(-q -o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts="$tmp/parts"
        -o Dir::State::Lists="$tmp/lists")
  apt-get "${opts[@]}" update >"$tmp/update.log" 2>&1 || { cat "$tmp/update.log" >&2; exit 1; }
  (cd "$tmp" && apt-get "${opts[@]}" source cpp-httplib >"$tmp/source.log" 2>&1) ||
    { cat "$tmp/source.log" >&2; exit 1; }
  $sudo mkdir -p "$httplib"
  $sudo cp "$tmp"/cpp-httplib-*/httplib.h "$tmp"/cpp-httplib-*/LICENSE "$httplib/"
  rm -rf "$tmp"
fi
