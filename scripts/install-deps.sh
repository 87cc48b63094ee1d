#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Corvel needs.
# Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git python3
  # Qt 6.4 and friends
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev
  libgl-dev libxkbcommon-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  # QML runtime modules the screens import
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qt-labs-folderlistmodel
  qml6-module-qtmultimedia qml6-module-qttest qml6-module-qtquick-shapes
  qt6-qpa-plugins
  # storage, media, text
  libsqlite3-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libicu-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  # benchmarks
  libbenchmark-dev
  # what the tests drive for real
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools espeak-ng ffmpeg sox
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node may come from outside Debian on some machines; accept any node >= 18 already on PATH.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "Installing: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# The MCP SDK client test's npm packages, exactly as the committed lockfile pins them.
sdk_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/mcp_helper/sdk"
if [ ! -d "$sdk_dir/node_modules" ] || [ "$sdk_dir/package-lock.json" -nt "$sdk_dir/node_modules" ]; then
  npm ci --prefix "$sdk_dir" --no-audit --no-fund
  touch "$sdk_dir/node_modules"
fi
