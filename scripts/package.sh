#!/usr/bin/env bash
# Installs what is missing, builds (optimised) into build-pkg/ and makes the
# Debian package build-pkg/memberdesk_<version>-<release>_amd64.deb.
# MEMBERDESK_DEB_RELEASE=N makes release N of the same version.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Debian's hardening (fortify, stack protector, read-only relocations bound
# at start), as dpkg-buildpackage would pass it; given on the command line so
# that an existing build-pkg/ takes them too.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
cmake --build build-pkg -j "$(nproc)" --target memberdesk app_icons guide_pages guide_pictures
cd build-pkg
cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
ls -1 "$PWD"/memberdesk_*_"$(dpkg --print-architecture)".deb
