#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite offscreen:
# once on the local file, then the suites labelled "server" on a throw-away
# PostgreSQL cluster. Arguments go to both ctest runs (e.g. -R members).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
rc=0
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE server "$@" || rc=$?
bash scripts/with-test-server.sh \
  ctest --test-dir build --output-on-failure -j "$(nproc)" -L server "$@" || rc=$?
exit "$rc"
