#!/usr/bin/env bash
# consumers.sh BUILD LIBDIR SOURCE CC: a user's C program (the read loop of
# examples/) built against brenvix installed into a staging prefix, as a
# user builds it: with pkg-config, and with a CMake project's
# find_package(brenvix) on the shared library and on the static archive.
# Each must clean a listing read in 4 KiB reads, one of which ends inside
# a sequence, as the whole stream is cleaned. CFLAGS, if set, is added to
# each build (-Werror, a sanitized library's runtime).
set -u
. "$(dirname "$0")/realclients/common.sh"
build=$1 libdir=$2 src=$3 cc=$4
need pkg-config pkgconf
stage=$(mktemp -d /tmp/brenvix-consumers-XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /opt/brenvix >/dev/null || fail "cmake --install"
root=$stage/opt/brenvix lib=$stage/opt/brenvix/$libdir

# A 16-byte line, then 18-byte lines whose ESC [K goes and whose ESC [0m
# becomes CR LF: line 226's ESC [K begins at byte 4095, the last of the
# first read.
# At the end, a sequence whose end never comes stays as it stands.
{
  printf 'switch1 login:\r\n'
  for i in $(seq 1000 1399); do printf 'port %s u\033[K\033[0m' "$i"; done
  printf 'end\033[1;2'
} >"$stage/in"
{
  printf 'switch1 login:\r\n'
  for i in $(seq 1000 1399); do printf 'port %s u\r\n' "$i"; done
  printf 'end\033[1;2'
} >"$stage/want"
[ "$(head -c 4096 "$stage/in" | tail -c 1)" = $'\033' ] || fail "the first read does not end on an ESC"
check() {
  LD_LIBRARY_PATH=$lib "$1" <"$stage/in" >"$stage/out" || fail "$2: exit $?"
  cmp -s "$stage/out" "$stage/want" || fail "$2: the output is not the cleaning: $(cmp "$stage/out" "$stage/want")"
}

# pkg-config: the file names the prefix installed to, and the flags find
# the staged headers and library (the sysroot is the staging directory).
pc=$lib/pkgconfig/brenvix.pc
grep -qx 'prefix=/opt/brenvix' "$pc" || fail "brenvix.pc: $(grep '^prefix=' "$pc")"
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage pkg-config --cflags --libs brenvix) ||
  fail "pkg-config brenvix"
# shellcheck disable=SC2086
"$cc" ${CFLAGS:-} -Wall -Wextra -o "$stage/readloop-pc" "$src/examples/readloop.c" $flags ||
  fail "cc readloop.c $flags"
check "$stage/readloop-pc" "pkg-config build"

# CMake: find_package from the prefix; brenvix::brenvix links the shared
# library, brenvix::brenvix_static the archive, which needs nothing but libc
# (the interface's C test takes in both the cleaner and the terminal).
cmake -S "$src/tests/consumer" -B "$stage/cmake" -DCMAKE_PREFIX_PATH="$root" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${CFLAGS:-}" -DBRENVIX_SOURCE="$src" >"$stage/cmake.log" 2>&1 &&
  cmake --build "$stage/cmake" >>"$stage/cmake.log" 2>&1 || {
  cat "$stage/cmake.log"
  fail "the CMake project does not build"
}
readelf -d "$stage/cmake/readloop" | grep -q 'NEEDED.*\[libbrenvix\.so\.1\]' ||
  fail "brenvix::brenvix does not link libbrenvix.so.1"
if readelf -d "$stage/cmake/readloop_static" | grep -q libbrenvix; then
  fail "brenvix::brenvix_static links the shared library"
fi
check "$stage/cmake/readloop" "find_package, shared"
check "$stage/cmake/readloop_static" "find_package, static"
"$stage/cmake/capi_static" >/dev/null || fail "the interface's C test on the archive"
echo "pkg-config and find_package(brenvix): the read loop cleans as the whole stream"
