#!/usr/bin/env bash
# The Debian package on a clean Debian 12: install with apt into a fresh
# minimal root (debootstrap, kept in build-pkg/cleanroot/base and reused),
# start the installed program, register a member, upgrade to a newer build,
# remove, purge. Needs root, network (Debian's mirror) and a few minutes;
# not part of scripts/test.sh. Run as: bash tests/package/clean_system.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
src="$PWD"
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)"; exit 2; }
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"

set -e
if ! command -v debootstrap >/dev/null || ! command -v lintian >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap lintian
fi

# Two builds of one version: release 1, then release 2 installed over it.
bash scripts/package.sh >/dev/null
cmake --build build-pkg -j "$(nproc)" --target memberrow >/dev/null
arch="$(dpkg --print-architecture)"
version="$(sed -n 's/^project(memberdesk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
(cd build-pkg && MEMBERDESK_DEB_RELEASE=2 cpack -G DEB >cpack-2.log)
deb1="build-pkg/memberdesk_${version}-1_${arch}.deb"
deb2="build-pkg/memberdesk_${version}-2_${arch}.deb"
[ -f "$deb1" ] && [ -f "$deb2" ]

cache="$src/build-pkg/cleanroot"
base="$cache/base"
root="$cache/root"
mkdir -p "$cache"
if [ ! -d "$base" ]; then
  rm -rf "$base.part"
  debootstrap --variant=minbase bookworm "$base.part" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -20 "$cache/debootstrap.log"; exit 1; }
  mv "$base.part" "$base"
fi

unmount_root() {
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
}
fresh_root() {
  unmount_root
  # Nothing may be mounted under it when it goes.
  if grep -q " $root/" /proc/mounts; then echo "still mounted under $root"; exit 1; fi
  rm -rf --one-file-system "$root"
  cp -a "$base" "$root"
}
trap unmount_root EXIT
fresh_root
set +e

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/pkg"
cp "$deb1" "$deb2" "build-pkg/packaging/memberrow" "$root/tmp/pkg/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# A desktop user of the shop, as the login session would start the program.
as_user() { # <user> <command>...
  local u="$1"; shift
  in_root setpriv --reuid="$u" --regid="$u" --init-groups \
    env HOME="/home/$u" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="/tmp/run-$u" "$@"
}
passed=0; failed=0
check() { if eval "$2"; then passed=$((passed+1)); echo "ok: $1"; else failed=$((failed+1)); echo "FAILED: $1"; fi; }

echo "== lintian --pedantic"
lint="$(lintian --pedantic --display-info "$deb1" 2>&1)"
[ -z "$lint" ] || echo "$lint"
# Missing hardening is only information to lintian; here it fails too.
check "lintian finds no error, no warning, no missing hardening" '! grep -qE "^[EW]: |hardening-" <<<"$lint"'

folder=/var/lib/memberdesk
db=$folder/database/database.mdb
stat_of() { in_root stat -c '%a %U:%G' "$1" 2>/dev/null; }

in_root useradd --create-home --shell /bin/sh clerk
in_root useradd --create-home --shell /bin/sh clerk2
in_root useradd --create-home --shell /bin/sh visitor
for u in clerk clerk2 visitor; do in_root install -d -o "$u" -g "$u" -m 700 "/tmp/run-$u"; done

echo "== install release 1 with apt (as 'sudo apt install' by clerk)"
in_root apt-get update -qq >"$cache/apt.log" 2>&1
out="$(in_root env SUDO_USER=clerk DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "/tmp/pkg/$(basename "$deb1")" 2>&1)"; rc=$?
echo "$out" >>"$cache/apt.log"
check "apt installs the package and its dependencies (rc=$rc)" '[ $rc -eq 0 ]'
check "installed version is ${version}-1" '[ "$(in_root dpkg-query -W -f="\${Version}" memberdesk)" = "${version}-1" ]'
check "launcher, program, desktop entry and icons are in place" \
  'in_root test -x /usr/bin/memberdesk && in_root test -x /usr/lib/memberdesk/memberdesk &&
   in_root grep -qx "Name=会员及积分管理系统" /usr/share/applications/memberdesk.desktop &&
   in_root grep -qx "Categories=Office;" /usr/share/applications/memberdesk.desktop &&
   in_root test -f /usr/share/icons/hicolor/256x256/apps/memberdesk.png &&
   in_root test -f /usr/share/icons/hicolor/16x16/apps/memberdesk.png'
check "a CJK font came with it" 'in_root sh -c "ls /usr/share/fonts/opentype/noto/*CJK* /usr/share/fonts/truetype/wqy/* 2>/dev/null | grep -q ."'
check "program folder is root:memberdesk 2770" '[ "$(stat_of $folder)" = "2770 root:memberdesk" ]'
check "delivered database placed, root:memberdesk 0660" '[ "$(stat_of $db)" = "660 root:memberdesk" ]'
check "database/, backup/ and image/ are root:memberdesk 2770, background placed 0660" \
  '[ "$(stat_of $folder/database) $(stat_of $folder/backup) $(stat_of $folder/image)" = \
     "2770 root:memberdesk 2770 root:memberdesk 2770 root:memberdesk" ] &&
   [ "$(stat_of $folder/image/001.bmp)" = "660 root:memberdesk" ]'
check "the installing user (SUDO_USER) joined the group" 'in_root id -nG clerk | tr " " "\n" | grep -qx memberdesk'
check "postinst told where the data is" 'grep -q "shop.s data is in $folder" <<<"$out"'

echo "== start the installed program as clerk"
out="$(as_user clerk timeout 60 memberdesk --check-start 2>&1)"; rc=$?
check "login window shown with the program icon (rc=$rc, '$out')" '[ $rc -eq 0 ] && [ "$out" = "login-shown" ]'
check "the engine's companions belong to the group, 0660" \
  '[ "$(stat_of $db-wal)" = "660 clerk:memberdesk" ] && [ "$(stat_of $db-shm)" = "660 clerk:memberdesk" ]'

# A copy made with a loose umask, as a restore from a USB stick leaves it:
# the next start through the launcher gives it back to the group only.
as_user clerk sh -c "umask 022; cp $db $folder/backup/usb-copy.bak"
as_user clerk timeout 60 memberdesk --check-start >/dev/null 2>&1
check "the launcher makes its user's loose file 0660 again" '[ "$(stat_of $folder/backup/usb-copy.bak)" = "660 clerk:memberdesk" ]'

echo "== a second operator, added as the README says"
in_root adduser --quiet clerk2 memberdesk
out="$(as_user clerk2 timeout 60 memberdesk --check-start 2>&1)"; rc=$?
check "clerk2 reaches the login on clerk's files (rc=$rc, '$out')" '[ $rc -eq 0 ] && [ "$out" = "login-shown" ]'
as_user clerk2 /tmp/pkg/memberrow $db add 80001 张三; rc=$?
check "clerk2 registers member 80001 (rc=$rc)" '[ $rc -eq 0 ]'
out="$(as_user visitor /tmp/pkg/memberrow $db name 80001 2>&1)"; rc=$?
check "a user outside the group cannot read the shop's data" '[ $rc -ne 0 ]'
# The shop's own settings and a backup, to be kept by the upgrade.
in_root sh -c "umask 0007; printf '[程序参数]\r\n店铺名称=测试店\r\n' >$folder/myini.ini; cp $db $folder/backup/2024-01-01.bak"
sum_ini="$(in_root md5sum $folder/myini.ini)"

# An operator puts links to root's own things where root's postinst works:
# the image folder becomes a link to a root-only folder, a backup a link to
# a root-only file (standing in for /etc and /etc/shadow).
in_root sh -c 'mkdir -m 0700 /srv/rootonly && umask 077 && echo secret >/srv/rootonly/shadow'
as_user clerk sh -c "mv $folder/image $folder/image.moved && ln -s /srv/rootonly $folder/image &&
  ln -s /srv/rootonly/shadow $folder/backup/shadow.bak"

echo "== upgrade to release 2"
out="$(in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/pkg/$(basename "$deb2")" 2>&1)"; rc=$?
echo "$out" >>"$cache/apt.log"
check "apt upgrades (rc=$rc)" '[ $rc -eq 0 ] && [ "$(in_root dpkg-query -W -f="\${Version}" memberdesk)" = "${version}-2" ]'
check "member 80001 is still there" '[ "$(as_user clerk /tmp/pkg/memberrow $db name 80001)" = "张三" ]'
check "settings and backup kept" '[ "$(in_root md5sum $folder/myini.ini)" = "$sum_ini" ] && in_root test -f $folder/backup/2024-01-01.bak'
check "permissions still the group's" '[ "$(stat_of $folder)" = "2770 root:memberdesk" ] && [ "$(stat_of $db)" = "660 root:memberdesk" ]'
check "the upgrade followed no operator's link" \
  '[ "$(stat_of /srv/rootonly)" = "700 root:root" ] && [ "$(stat_of /srv/rootonly/shadow)" = "600 root:root" ] &&
   [ "$(in_root ls -A /srv/rootonly)" = "shadow" ]'
as_user clerk sh -c "rm $folder/image $folder/backup/shadow.bak && mv $folder/image.moved $folder/image"
out="$(as_user clerk timeout 60 memberdesk --check-start 2>&1)"; rc=$?
check "the upgraded program starts (rc=$rc, '$out')" '[ $rc -eq 0 ] && [ "$out" = "login-shown" ]'

echo "== remove"
out="$(in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q memberdesk 2>&1)"; rc=$?
check "apt removes (rc=$rc)" '[ $rc -eq 0 ] && ! in_root test -e /usr/bin/memberdesk'
check "the database stays, with the member" '[ "$(in_root /tmp/pkg/memberrow $db name 80001)" = "张三" ]'
check "removal said where the data stays" 'grep -q "stay in $folder" <<<"$out"'

echo "== purge"
out="$(in_root env DEBIAN_FRONTEND=noninteractive dpkg --purge memberdesk 2>&1)"; rc=$?
echo "$out"
check "purge (rc=$rc) said where the data was" '[ $rc -eq 0 ] && grep -q "purging the shop.s data in $folder" <<<"$out"'
check "the program folder is gone" '! in_root test -e $folder'
keep="$(in_root sh -c 'ls /var/backups/memberdesk-*.tar.gz' 2>/dev/null | head -1)"
check "a last copy is kept in /var/backups, root only" \
  '[ -n "$keep" ] && [ "$(stat_of "$keep" | cut -d" " -f1)" = "600" ] &&
   in_root tar -tzf "$keep" | grep -x "memberdesk/database/database.mdb" >/dev/null'

echo "$passed passed, $failed failed"
unmount_root
# The used root is kept for a look after a failure only; the base stays cached.
if [ "$failed" -eq 0 ] && ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
[ "$failed" -eq 0 ]
