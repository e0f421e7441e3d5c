#!/usr/bin/env bash
# Starts the real program as a user would: one copy per machine, a second
# start ends at once and silently, a copy that crashed blocks nothing.
set -u
exe="$1"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/prog/database" "$work/prog/backup" "$work/prog/image" "$work/tmp" "$work/run"
chmod 700 "$work/run"
cp "$exe" "$work/prog/"
cp "$2" "$work/prog/database/database.mdb"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
prog="$work/prog/$(basename "$exe")"
passed=0; failed=0
check() { if eval "$2"; then passed=$((passed+1)); else failed=$((failed+1)); echo "FAILED: $1"; fi; }

"$prog" >/dev/null 2>&1 & first=$!; pids+=("$first")
sleep 2
check "first copy keeps running at its login window" 'kill -0 $first 2>/dev/null'

out="$(timeout 10 "$prog" 2>&1)"; rc=$?
check "second copy ends at once with no error (rc=$rc)" '[ $rc -eq 0 ]'
check "second copy says nothing" '[ -z "$out" ]'

kill -9 "$first"; wait "$first" 2>/dev/null
"$prog" >/dev/null 2>&1 & third=$!; pids+=("$third")
sleep 2
check "a start after a crash is not blocked" 'kill -0 $third 2>/dev/null'

kill -9 "$third"; wait "$third" 2>/dev/null

# Two users of one machine. The first leaves its lock file behind with the
# strictest umask; the second must still be refused while the first runs and
# must start once it has ended. Needs root to act as another user.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  rm -f "$work/tmp"/*.lock
  chmod 1777 "$work/tmp"      # like /tmp: sticky and open to all
  chmod 755 "$work"
  chmod -R a+rwX "$work/prog"
  mkdir -p "$work/run-nobody" "$work/home-nobody"
  chown nobody "$work/run-nobody" "$work/home-nobody"
  chmod 700 "$work/run-nobody"
  asother=(env HOME="$work/home-nobody" XDG_RUNTIME_DIR="$work/run-nobody" "${other[@]}")

  (umask 077; exec "$prog" >/dev/null 2>&1) & first=$!; pids+=("$first")
  sleep 2
  check "first user's copy runs" 'kill -0 $first 2>/dev/null'
  out="$(timeout 10 "${asother[@]}" "$prog" 2>&1)"; rc=$?
  check "second user's copy ends silently while the first runs (rc=$rc)" '[ $rc -eq 0 ] && [ -z "$out" ]'
  kill -TERM "$first"; wait "$first" 2>/dev/null
  "${asother[@]}" "$prog" >/dev/null 2>&1 & second=$!; pids+=("$second")
  sleep 2
  check "second user's copy starts after the first ended" 'kill -0 $second 2>/dev/null'
  out="$(timeout 10 "$prog" 2>&1)"; rc=$?
  check "first user is refused while the second runs (rc=$rc)" '[ $rc -eq 0 ] && [ -z "$out" ]'
  kill -9 "$second"; wait "$second" 2>/dev/null
else
  echo "skipped: two users (needs root)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
