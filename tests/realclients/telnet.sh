#!/usr/bin/env bash
# telnet end to end: the sample device behind a loopback TCP service of our
# own (socat), brenvix around the telnet client, expect as the caller.
# telnet.sh BRENVIX MENUDEVICE CHECKCLEAN
set -u
. "$(dirname "$0")/common.sh"
need telnet telnet
need socat socat
need expect expect
count=300
session telnet "$@"

port=$(freeport) || fail "no free port"
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "EXEC:$device sw2 $count" 2>"$dir/socat.log" &
server=$!
waitport "$port" || fail "the service did not start"

expect "$(dirname "$0")/session.exp" sw2 "$dir/session.log" "$brenvix" telnet 127.0.0.1 "$port"
status=$?
[ "$status" = 0 ] || { tail -c 2000 "$dir/session.log"; cat "$dir/socat.log"; fail "the session ended with $status"; }
checksession "$dir/session.log" sw2 "$count" "$checkclean"
pgrep -f "telnet 127.0.0.1 $port" >/dev/null && fail "the client or the program was left behind"
echo "telnet session: clean, $count interfaces, status 0"
