#!/bin/sh
# install.sh BUILD LIBDIR: cmake --install with DESTDIR and a prefix puts
# the program under bin, needing no library of its own and with no path
# into the build; the manual compressed under share/man/man1; the library
# under LIBDIR as its soname's files, the link and the archive, and its
# headers under include/brenvix; and each package's copyright and a
# changelog whose latest entry is this version under share/doc.
build=$1 libdir=$2
stage=$(mktemp -d /tmp/brenvix-stage-XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
DESTDIR="$stage" cmake --install "$build" --prefix /opt/brenvix >/dev/null || fail "cmake --install"
root=$stage/opt/brenvix lib=$stage/opt/brenvix/$libdir
test -x "$root/bin/brenvix" || fail "no bin/brenvix"
gzip -dc "$root/share/man/man1/brenvix.1.gz" | grep -q '^\.TH BRENVIX 1 ' || fail "no compressed manual"

# The library: the file, its soname's link, the link to build with, the
# archive, the headers.
v=$(sed -n 's/^#define BRENVIX_VERSION "\(.*\)"$/\1/p' "$build/include/version.h")
test -f "$lib/libbrenvix.so.$v" || fail "no $libdir/libbrenvix.so.$v"
readelf -d "$lib/libbrenvix.so.$v" | grep -q 'SONAME.*\[libbrenvix\.so\.1\]' || fail "the soname is not libbrenvix.so.1"
[ "$(readlink "$lib/libbrenvix.so.1")" = "libbrenvix.so.$v" ] || fail "libbrenvix.so.1 is not a link to the file"
[ "$(readlink "$lib/libbrenvix.so")" = libbrenvix.so.1 ] || fail "libbrenvix.so is not a link to the soname"
test -f "$lib/libbrenvix.a" || fail "no static archive"
for h in brenvix base cleaner terminal; do
  test -f "$root/include/brenvix/$h.h" || fail "no include/brenvix/$h.h"
done

# The installed program has the library in it, and no path into the build.
if readelf -d "$root/bin/brenvix" | grep -E 'RPATH|RUNPATH|libbrenvix'; then
  fail "the installed program needs a library or keeps a library path"
fi
out=$("$root/bin/brenvix" -v 2>&1)
case $out in "brenvix: corbal version $v") ;; *) fail "version line: $out" ;; esac

for pkg in corbal libbrenvix1 libbrenvix-dev; do
  doc=$root/share/doc/$pkg
  grep -q '^License: ' "$doc/copyright" || fail "no copyright file for $pkg"
  top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
  case $top in
    "corbal ($v) "*) ;;
    *) fail "$pkg: the changelog's latest entry is not this version: $top" ;;
  esac
done
