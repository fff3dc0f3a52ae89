#!/usr/bin/env bash
# Installs, on Debian 12, whatever building, running and testing Nivrec needs and is missing.
set -euo pipefail

packages=(
  g++ cmake make git
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev libpcre2-dev pkgconf
  qt6-translations-l10n
  libgtest-dev
  xvfb xauth xdotool x11-utils
  fonts-wqy-microhei
  python3 python3-pandas desktop-file-utils appstream man-db
  dpkg-dev file lintian
  clang-format clang libclang-rt-14-dev
  picocom xterm
  mosquitto libmosquitto-dev openssl
  libsystemd-dev systemd libseccomp-dev dbus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
