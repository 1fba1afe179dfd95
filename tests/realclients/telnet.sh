#!/usr/bin/env bash
# telnet end to end: the sample device behind a loopback TCP service of our
# own (socat), brenvix around the telnet client, expect as the caller.
# telnet.sh BRENVIX MENUDEVICE CHECKCLEAN
set -u
. "$(dirname "$0")/common.sh"
need telnet telnet
need socat socat
need expect expect
brenvix=$(readlink -f "$1") device=$(readlink -f "$2") checkclean=$(readlink -f "$3")
count=300
dir=$(mktemp -d /tmp/brenvix-telnet-XXXXXX)
socatpid=
cleanup() {
  [ -n "$socatpid" ] && kill "$socatpid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT

port=$(freeport) || fail "no free port"
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$device sw2 $count" 2>"$dir/socat.log" &
socatpid=$!
waitport "$port" || fail "the service did not start"
# waitport's probe took the listener's one connection: start it again.
wait "$socatpid" 2>/dev/null
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$device sw2 $count" 2>"$dir/socat.log" &
socatpid=$!
sleep 0.3

expect "$(dirname "$0")/session.exp" sw2 "$dir/session.log" "$brenvix" telnet 127.0.0.1 "$port"
status=$?
[ "$status" = 0 ] || { tail -c 2000 "$dir/session.log"; cat "$dir/socat.log"; fail "the session ended with $status"; }
checksession "$dir/session.log" sw2 "$count" "$checkclean"
echo "telnet session: clean, $count interfaces, status 0"
