#!/usr/bin/env bash
# Installs what is missing, builds (optimised) and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_TYPE=Release bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen

# bench_server runs in a throw-away PostgreSQL cluster of its own, on a free
# port, with a real server's durability.
on_server() {
  if ! command -v pg_virtualenv >/dev/null; then
    "$@" # says why it skips
    return
  fi
  MEMBERDESK_SERVER_DURABLE=1 bash scripts/with-test-server.sh "$@"
}

for b in build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $b"
  case "$b" in
    */bench_server|*/bench_storedvalue|*/bench_import) on_server "$b" "$@" ;;
    *) "$b" "$@" ;;
  esac
done
