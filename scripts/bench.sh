#!/usr/bin/env bash
# Installs what is missing, builds (optimised) and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_TYPE=Release bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen

# bench_server runs in a throw-away PostgreSQL cluster of its own, with a real
# server's durability (pg_virtualenv turns fsync off unless told otherwise);
# the caller's PG* variables must not reach it.
on_server() {
  if ! command -v pg_virtualenv >/dev/null; then
    "$@" # says why it skips
    return
  fi
  (
    for v in $(compgen -e); do
      case "$v" in PG[A-Z]*) unset "$v" ;; esac
    done
    # As root the cluster runs as postgres, which must reach its folder.
    if [ "$(id -u)" -eq 0 ]; then export TMPDIR=/tmp; fi
    pg_virtualenv -t -o fsync=on -o synchronous_commit=on -o full_page_writes=on "$@"
  )
}

for b in build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $b"
  case "$b" in
    */bench_server) on_server "$b" "$@" ;;
    *) "$b" "$@" ;;
  esac
done
