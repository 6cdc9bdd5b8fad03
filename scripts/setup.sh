#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-svg-dev libqt6svg6 qt6-l10n-tools
  qt6-qpa-plugins libgl-dev libqt6opengl6-dev libxkbcommon-dev libvulkan-dev
  qcoro-qt6-dev
  libsqlite3-dev sqlite3
  libxlsxwriter-dev libzip-dev
  qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-core fonts-liberation2
  fonts-dejavu-core
  poppler-utils xvfb xauth gnome-keyring dbus dbus-x11
  cups cups-client printer-driver-cups-pdf libcups2-dev
  g++-mingw-w64-x86-64-posix wine wine64
  at-spi2-core python3-pyatspi xdotool
  python3-openpyxl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
