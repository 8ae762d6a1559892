#!/bin/sh
# Shows the program with its data folder's disk full, for machines where the
# tests cannot mount a small disk (they need the right to mount): a gym on a
# 16 MiB tmpfs in a mount namespace of its own (as root, or through a user
# namespace where the system allows one), the disk filled, then a backup and
# an export to another folder, and a start with no room left.
#
#   bench/full_disk.sh [build]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disk" "$work/usb"

if [ "$(id -u)" = 0 ]; then namespace="unshare --mount --propagation private"; else namespace="unshare --map-root-user --mount"; fi
$namespace sh -eu -c '
build=$1 work=$2
mount -t tmpfs -o size=16m tmpfs "$work/disk"
data=$work/disk/data
ctl() { "$build/ombrelinctl" --data-dir "$data"; }
setup='"'"'{"cmd":"complete_setup","args":{"input":{"gymName":"Iron Temple","ownerName":"Olu Owner","ownerEmail":"owner@example.com","phone":"+94771234567","currency":"LKR","branchName":"Main","timezone":"Asia/Colombo","ownerPassword":"Secret-pass-123","gatewayPort":38111,"packages":[]}}}'"'"'
login='"'"'{"cmd":"local_email_login","args":{"email":"owner@example.com","password":"Secret-pass-123"}}'"'"'
echo "$setup" | ctl >/dev/null
# The driver starts with room, then the disk fills while it runs.
mkfifo "$work/in"
ctl <"$work/in" >"$work/out" 2>&1 &
exec 3>"$work/in"
echo "$login" >&3
sleep 2
cat /dev/zero >"$work/disk/filler" 2>/dev/null || true
echo "free on the data disk: $(df --output=avail -B1 "$work/disk" | tail -1) bytes"
echo "{\"cmd\":\"create_backup\",\"args\":{\"path\":\"$work/usb/gym.db\"}}" >&3
echo "{\"cmd\":\"export_data\",\"args\":{\"path\":\"$work/usb/gym.zip\"}}" >&3
exec 3>&-
wait
echo "answers (sign-in, backup, export):"; grep -v "\"event\"" "$work/out"
echo "on the other drive:"; ls -l "$work/usb"
# The log of the driver went when it closed: fill what that freed.
cat /dev/zero >>"$work/disk/filler" 2>/dev/null || true
echo "a start with no room:"; echo "{\"cmd\":\"app_status\",\"args\":{}}" | ctl || true
' sh "$build" "$work"
