#!/usr/bin/env bash
# examples.sh expect|python BRENVIX MENUDEVICE: an example collector against
# the sample device gives the whole listing without carriage returns; where
# the session ends before the prompt it shows the client's last lines.
set -u
. "$(dirname "$0")/realclients/common.sh"
examples=$(dirname "$0")/../examples
case $1 in
  expect) need expect expect; collect=(expect "$examples/collect.exp") ;;
  python) need python3 python3; collect=(python3 "$examples/collect.py") ;;
  *) fail "unknown example $1" ;;
esac
brenvix=$2 device=$3

# More than expect's default buffer holds.
out=$("${collect[@]}" 'sw3> ' "$brenvix" "$device" sw3 500) || fail "the listing ended with $?"
n=$(grep -c '^interface GigabitEthernet0/' <<<"$out")
[ "$n" = 500 ] || fail "the listing has $n interfaces of 500"
[ "$(tail -n 1 <<<"$out")" = end ] || fail "the listing does not end with its last line"
case $out in *$'\r'*) fail "carriage returns in the listing" ;; esac

refused='ssh: connect to host sw3 port 22: Connection refused'
err=$("${collect[@]}" 'sw3> ' "$brenvix" sh -c "echo '$refused'; exit 255" 2>&1 >/dev/null)
status=$?
[ "$status" = 1 ] || fail "an early end gave status $status"
grep -qF "  $refused" <<<"$err" || fail "the client's own error is not shown: $err"
echo "$1: 500 interfaces; an early end shows the client's error"
