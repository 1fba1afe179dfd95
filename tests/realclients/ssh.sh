#!/usr/bin/env bash
# OpenSSH end to end: an sshd of our own on loopback whose forced command is
# the sample device, brenvix around the ssh client, expect as the caller.
# ssh.sh BRENVIX MENUDEVICE CHECKCLEAN
set -u
. "$(dirname "$0")/common.sh"
need ssh openssh-client
need expect expect
count=300
session ssh "$@"

startsshd "$device" sw1 "$count"

remote=() how="a remote terminal"
remotetty || remote=(-T) how="no remote terminal"

expect "$(dirname "$0")/session.exp" sw1 "$dir/session.log" \
  "$brenvix" ssh "${remote[@]}" -p "$port" -i "$dir/userkey" -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "$(id -un)@127.0.0.1"
status=$?
[ "$status" = 0 ] || { tail -c 2000 "$dir/session.log"; cat "$dir/sshd.log"; fail "the session ended with $status"; }
checksession "$dir/session.log" sw1 "$count" "$checkclean"
pgrep -f "ssh .*-p $port " >/dev/null && fail "the client or the program was left behind"
echo "ssh session ($how): clean, $count interfaces, status 0"
