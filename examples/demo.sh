#!/bin/sh
# Shows a sample device's whole session as it comes, then through brenvix.
# Usage: examples/demo.sh BUILD_DIR
set -e
build=${1:-build}
commands='show version
menu
logout
'
echo "== The device's own output (control characters shown by cat -v: ^[ is ESC, ^M CR, ^G the bell):"
printf '%s' "$commands" | "$build/menudevice" switch1 | cat -v
echo
echo "== The same session through brenvix:"
status=0
printf '%s' "$commands" | "$build/brenvix" "$build/menudevice" switch1 || status=$?
echo
echo "== exit status: $status"
