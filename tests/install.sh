#!/bin/sh
# install.sh BUILD: cmake --install with DESTDIR and a prefix puts the
# program under bin and the manual under share/man/man1.
set -e
build=$1
stage=$(mktemp -d /tmp/brenvix-stage-XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /opt/brenvix >/dev/null
test -x "$stage/opt/brenvix/bin/brenvix"
test -f "$stage/opt/brenvix/share/man/man1/brenvix.1"
"$stage/opt/brenvix/bin/brenvix" -v 2>&1 | grep -q "^brenvix: corbal version "
