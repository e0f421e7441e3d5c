#!/usr/bin/env bash
# Installs what is missing, builds (optimised) into build-pkg/ and makes the
# Debian package build-pkg/memberdesk_<version>-<release>_amd64.deb.
# MEMBERDESK_DEB_RELEASE=N makes release N of the same version.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-pkg -j "$(nproc)" --target memberdesk app_icons
cd build-pkg
cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
ls -1 "$PWD"/memberdesk_*_"$(dpkg --print-architecture)".deb
