#!/bin/sh
# Shows a sample device's screen output as it is, then through brenvix.
# Usage: examples/demo.sh BUILD_DIR
set -e
build=${1:-build}
commands='show version
menu
logout
'
echo "== The device's own output (control characters shown by cat -v):"
printf '%s' "$commands" | "$build/menudevice" switch1 | cat -v | head -n 12
echo
echo "== The same session through brenvix:"
status=0
printf '%s' "$commands" | "$build/brenvix" "$build/menudevice" switch1 || status=$?
echo
echo "== exit status: $status"
