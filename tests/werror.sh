#!/bin/sh
# werror.sh SOURCE: warnings are errors in the project's own builds only.
# A plain configure, as a distribution's build makes it, compiles without
# -Werror; BRENVIX_WERROR=ON adds it; the Makefile, which the README's
# commands and CI run, turns it on.
src=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
flags() {  # the compile commands of a tree configured with the arguments
  cmake -S "$src" -B "$tmp/$1" -DBRENVIX_TESTS=OFF -DBRENVIX_BENCH=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$tmp/$1.log" 2>&1 || { cat "$tmp/$1.log"; fail "cmake"; }
  cat "$tmp/$1/compile_commands.json"
}
plain=$(flags plain) || exit 1
echo "$plain" | grep -q -- -Wall || fail "a plain build has no -Wall"
echo "$plain" | grep -q -- -Werror && fail "a plain build has -Werror"
own=$(flags own -DBRENVIX_WERROR=ON) || exit 1
echo "$own" | grep -q -- -Werror || fail "BRENVIX_WERROR=ON has no -Werror"
make -n -C "$src" all BUILD="$tmp/make" | grep -q -- -DBRENVIX_WERROR=ON || fail "make does not turn BRENVIX_WERROR on"
echo "-Werror: in make's builds, not in a plain one"
