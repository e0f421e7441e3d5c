#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL cluster (Debian's pg_virtualenv):
# PGHOST, PGPORT, PGDATABASE, PGUSER and PGPASSWORD name it, the user is a
# superuser (the test fixtures create a database each, and citext), and
# MEMBERDESK_TEST_SERVER=1 is exported. The cluster is dropped when the command
# ends, its log tail shown when it fails; the command's exit status is returned.
# For tests the cluster does not fsync; MEMBERDESK_SERVER_DURABLE=1 makes it
# sync as a real server does (the benchmarks).
#   bash scripts/with-test-server.sh ctest --test-dir build -L server
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command...>" >&2
  exit 2
fi
if ! command -v pg_virtualenv >/dev/null || ! compgen -G '/usr/lib/postgresql/*/bin/postgres' >/dev/null; then
  echo "$0: no PostgreSQL server installed; run scripts/install-deps.sh" >&2
  exit 2
fi

# The caller's own server settings must not reach the throw-away one
# (pg_virtualenv would even take PGPORT as the port to create it on).
for v in $(compgen -e); do
  case "$v" in PG[A-Z]*) unset "$v" ;; esac
done

# As root, pg_virtualenv without -t makes the fixed cluster 15/regress in
# /etc/postgresql (a second run at once refuses) and shows every cluster's log;
# with -t everything lives in a folder of its own, owned and run by postgres.
# The server is never run as root.
opts=(-t -o fsync=off -o synchronous_commit=off -o full_page_writes=off
      -o ssl=off -o max_connections=200)
# Benchmarks want a real server's durability.
if [ -n "${MEMBERDESK_SERVER_DURABLE:-}" ]; then
  opts=(-t -o fsync=on -o synchronous_commit=on -o full_page_writes=on -o ssl=off -o max_connections=200)
fi
if [ "$(id -u)" -eq 0 ]; then
  # postgres must be able to reach the cluster's folder.
  export TMPDIR=/tmp
fi

# A -t cluster is outside the system's list of clusters, so pg_virtualenv
# cannot see another run's cluster and would give both the same port: pick a
# free one here, one run at a time until its server is up.
lock=/tmp/memberdesk-test-server.lock
[ -e "$lock" ] || (umask 000 && : >"$lock") 2>/dev/null || true
exec 9<"$lock"
flock 9
taken=" $(pg_lsclusters -h 2>/dev/null | awk '{print $3}' | tr '\n' ' ') "
port=""
for p in $(seq 55432 55631); do
  case "$taken" in *" $p "*) continue ;; esac
  compgen -G "/var/run/postgresql/.s.PGSQL.$p*" >/dev/null && continue
  compgen -G "/tmp/.s.PGSQL.$p*" >/dev/null && continue
  (: </dev/tcp/127.0.0.1/"$p") 2>/dev/null && continue
  port=$p
  break
done
if [ -z "$port" ]; then
  echo "$0: no free port in 55432-55631" >&2
  exit 2
fi
export PGPORT="$port"

# Piped into a reader that stops early (| head), pg_virtualenv would die of
# SIGPIPE while dropping the cluster and leave its server running: it ignores
# SIGPIPE, the command gets it back.
trap '' PIPE
# shellcheck disable=SC2016
exec pg_virtualenv "${opts[@]}" \
  bash -c 'flock -u 9; exec 9<&-; export MEMBERDESK_TEST_SERVER=1; exec env --default-signal=PIPE "$@"' \
  with-test-server "$@"
