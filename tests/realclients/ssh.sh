#!/usr/bin/env bash
# OpenSSH end to end: an sshd of our own on loopback whose forced command is
# the sample device, brenvix around the ssh client, expect as the caller.
# ssh.sh BRENVIX MENUDEVICE CHECKCLEAN
set -u
. "$(dirname "$0")/common.sh"
# sshd is in a system directory, which an ordinary user's PATH leaves out.
PATH=$PATH:/usr/sbin:/usr/local/sbin
need sshd openssh-server
need ssh openssh-client
need ssh-keygen openssh-client
need expect expect
count=300
session ssh "$@"

ssh-keygen -q -t ed25519 -N '' -f "$dir/hostkey" || fail "ssh-keygen"
ssh-keygen -q -t ed25519 -N '' -f "$dir/userkey" || fail "ssh-keygen"
cp "$dir/userkey.pub" "$dir/authorized_keys"
chmod 700 "$dir"
port=$(freeport) || fail "no free port"
cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/hostkey
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
ForceCommand $device sw1 $count
PrintMotd no
PrintLastLog no
CONF
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
"$(command -v sshd)" -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
server=$!
waitport "$port" || { cat "$dir/sshd.log"; fail "sshd did not start"; }

# An sshd that is not root can give the session a terminal only where a new
# terminal belongs to the tty group already (devpts mounted with gid=5, as
# on most systems); elsewhere the session goes without one.
remote=() how="a remote terminal"
if [ "$(id -u)" != 0 ]; then
  ptygid=$("$brenvix" sh -c 'stat -c %g "$(tty)"' | tr -d '\r')
  [ "$ptygid" = "$(getent group tty | cut -d: -f3)" ] || remote=(-T) how="no remote terminal"
fi

expect "$(dirname "$0")/session.exp" sw1 "$dir/session.log" \
  "$brenvix" ssh "${remote[@]}" -p "$port" -i "$dir/userkey" -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "$(id -un)@127.0.0.1"
status=$?
[ "$status" = 0 ] || { tail -c 2000 "$dir/session.log"; cat "$dir/sshd.log"; fail "the session ended with $status"; }
checksession "$dir/session.log" sw1 "$count" "$checkclean"
pgrep -f "ssh .*-p $port " >/dev/null && fail "the client or the program was left behind"
echo "ssh session ($how): clean, $count interfaces, status 0"
