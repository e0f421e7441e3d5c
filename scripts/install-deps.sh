#!/usr/bin/env bash
# Installs the Debian 12 packages the program, its tests and benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PKGS=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libgl-dev
  # the business summary's charts (Qt6Charts' CMake files need Qt6OpenGL's)
  qt6-charts-dev libqt6opengl6-dev
  libsqlcipher-dev sqlcipher
  # operator passwords (Argon2id)
  libsodium-dev
  libxlsxwriter-dev
  # reading member import files: xls, and the zip inside xlsx
  libfreexl-dev libzip-dev
  libgtest-dev libbenchmark-dev
  poppler-utils unzip
  dpkg-dev
  fonts-wqy-zenhei
  xvfb xauth
  # the server mode and its tests; citext comes with postgresql-15 itself
  postgresql postgresql-client libpq-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
