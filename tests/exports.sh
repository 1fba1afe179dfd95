#!/bin/sh
# exports.sh LIB ARCHIVE PROGRAM SYMBOLS HEADER...: the shared library LIB
# exports exactly the calls that the headers declare with BRENVIX_API, each
# a function, and nothing else but the linker's own symbols; the package's
# symbols file lists exactly those calls; and of what the library's archive
# defines, the program's units (the archive PROGRAM) take those calls alone.
lib=$1 archive=$2 program=$3 symbols=$4
shift 4
fail() {
  echo "FAIL: $*"
  exit 1
}
dir=$(mktemp -d /tmp/brenvix-exports-XXXXXX)
trap 'rm -rf "$dir"' EXIT

sed -n 's/^BRENVIX_API .*[ *]\(brenvix_[a-z_]*\)(.*/\1/p' "$@" | sort >"$dir/api"
[ -s "$dir/api" ] || fail "no BRENVIX_API call found in $*"
nm -D --defined-only "$lib" >"$dir/nm" || fail "nm -D $lib"
awk '$3 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ { print $3 }' "$dir/nm" | sort >"$dir/exported"
awk '$3 ~ /^brenvix_/ && $2 != "T" { print $3 " is of type " $2 }' "$dir/nm" >"$dir/notcode"
[ -s "$dir/notcode" ] && fail "exported, not as a function: $(cat "$dir/notcode")"
sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$symbols" | sort >"$dir/listed"

# same LIST WHAT: the list is the interface, or what differs is shown.
same() {
  cmp -s "$dir/api" "$dir/$1" && return
  echo "$2, not declared BRENVIX_API:"
  comm -13 "$dir/api" "$dir/$1" | sed 's/^/  /'
  echo "declared BRENVIX_API, not $2:"
  comm -23 "$dir/api" "$dir/$1" | sed 's/^/  /'
  fail "what is $2 is not the interface"
}
same exported "exported by $lib"
same listed "listed in $symbols"
nm --defined-only "$archive" | awk 'NF == 3 && $2 ~ /^[A-Z]$/ { print $3 }' | sort -u >"$dir/internal"
nm -u "$program" | awk '{ print $NF }' | sort -u | comm -12 - "$dir/internal" >"$dir/taken"
if [ -n "$(comm -23 "$dir/taken" "$dir/api")" ]; then
  echo "the program takes from the library what is not its interface:"
  comm -23 "$dir/taken" "$dir/api" | sed 's/^/  /'
  fail "$program reaches into the library"
fi
echo "$(wc -l <"$dir/api") calls exported, as declared and listed; nothing else; the program takes $(wc -l <"$dir/taken") of them and nothing else"
