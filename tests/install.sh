#!/bin/sh
# install.sh BUILD: cmake --install with DESTDIR and a prefix puts the
# program under bin, the manual compressed under share/man/man1, and the
# copyright and a changelog whose latest entry is this version under
# share/doc/corbal.
build=$1
stage=$(mktemp -d /tmp/brenvix-stage-XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
DESTDIR="$stage" cmake --install "$build" --prefix /opt/brenvix >/dev/null || fail "cmake --install"
root=$stage/opt/brenvix
test -x "$root/bin/brenvix" || fail "no bin/brenvix"
gzip -dc "$root/share/man/man1/brenvix.1.gz" | grep -q '^\.TH BRENVIX 1 ' || fail "no compressed manual"
doc=$root/share/doc/corbal
grep -q '^License: ' "$doc/copyright" || fail "no copyright file"
v=$("$root/bin/brenvix" -v 2>&1)
case $v in "brenvix: corbal version "*) ;; *) fail "version line: $v" ;; esac
top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
case $top in
  "corbal (${v#brenvix: corbal version }) "*) ;;
  *) fail "the changelog's latest entry is not this version: $top" ;;
esac
