#!/usr/bin/env bash
# The step of the build that lays the database into the program folder: it
# copies the delivered one where there is none and keeps one that holds a
# shop's members, however often the build runs.
set -u
cmake="$1" script="$2" delivered="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
db="$work/prog/database/database.mdb"
sql() { sqlcipher "$db" "PRAGMA key='quillborneverts'; PRAGMA cipher_page_size=4096; $1" | tail -n 1; }
place() { "$cmake" -DSOURCE="$delivered" -DTARGET="$db" -P "$script"; }
passed=0; failed=0
check() { if eval "$2"; then passed=$((passed+1)); else failed=$((failed+1)); echo "FAILED: $1"; fi; }

place
check "a new program folder gets the delivered database" 'cmp -s "$delivered" "$db"'
sql "insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('A01','张三',12.5);" >/dev/null
place
place
check "a rebuild keeps the members" '[ "$(sql "select 会员姓名||积分 from 会员卡信息 where 会员卡号=\"A01\";")" = "张三12.5" ]'
: > "$db"
place
check "a rebuild does not overwrite even an empty file" '[ ! -s "$db" ]'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
