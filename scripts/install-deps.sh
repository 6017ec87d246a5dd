#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zubi needs.
# Does nothing when all of them are already present.
set -euo pipefail

runtime=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libx11-xcb-dev libxext-dev libxtst-dev libxi-dev libxrandr-dev nlohmann-json3-dev
)
testing=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils x11-xserver-utils imagemagick openbox xsettingsd
  dbus dbus-x11 libglib2.0-bin python3-gi python3-dbus gir1.2-glib-2.0 trayer
  chromium
  desktop-file-utils appstream
  gdb  # stacks of a program that hangs in an end-to-end test
  nodejs npm
)
# The Windows build (make windows) and its tests under Wine.
windows=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 wine
)

want=("${runtime[@]}")
if [ "${1:-}" != "--runtime-only" ]; then want+=("${testing[@]}" "${windows[@]}"); fi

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
[ ${#missing[@]} -eq 0 ] && exit 0

echo "[zubi] instalando pacotes: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
