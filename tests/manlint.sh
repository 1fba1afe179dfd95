#!/bin/sh
# manlint.sh PAGE: mandoc -Tlint and groff -ww report nothing.
page=$1
status=77
if command -v mandoc >/dev/null; then
  out=$(mandoc -Tlint -W warning "$page" 2>&1)
  [ -z "$out" ] || { echo "$out"; exit 1; }
  status=0
fi
if command -v groff >/dev/null; then
  out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$out" ] || { echo "$out"; exit 1; }
  status=0
fi
[ $status = 77 ] && echo "SKIP: neither mandoc nor groff is installed (Debian packages mandoc, groff-base)"
exit $status
