#!/usr/bin/env bash
# run.sh module|pexpect|paramiko: the Python module's tests (pytest), or
# one of its examples against the sample device: run directly on a
# pseudo-terminal by pexpect, or behind an sshd of our own for paramiko.
# CTest gives the build's paths in the environment (python/CMakeLists.txt).
# Outside CI a missing package skips the test (status 77); in CI it fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../realclients/common.sh"
examples=$here/../../examples
python=${BRENVIX_PYTHON3:-/usr/bin/python3}
[ -x "$python" ] || missing "$python" python3
[ "${BRENVIX_HAVE_PYTHON:-}" = ON ] || missing "Python.h of $python" python3-dev
export PYTHONPATH=$BRENVIX_PYDIR PYTHONDONTWRITEBYTECODE=1
# The sanitizers' runtime of a sanitized module goes into Python alone:
# other programs (pgrep) may hang under it.
py() { LD_PRELOAD=${BRENVIX_PYPRELOAD:-} "$python" "$@"; }
module() { py -c "import $1" 2>/dev/null || missing "the Python module $1" "$2"; }

# A listing of N interfaces as an example prints it: each interface, "end"
# last, no carriage return or escape sequence.
checklisting() {
  local out=$1 count=$2 n
  n=$(grep -c '^interface GigabitEthernet0/' <<<"$out")
  [ "$n" = "$count" ] || fail "the listing has $n interfaces of $count"
  [ "$(tail -n 1 <<<"$out")" = end ] || fail "the listing does not end with its last line"
  case $out in *$'\r'* | *$'\e'*) fail "a carriage return or an escape in the listing" ;; esac
}

case $1 in
  module)
    module pytest python3-pytest
    py -m pytest -q -p no:cacheprovider "$here"
    status=$?
    # 5: no test was collected, which is a failure too.
    [ "$status" = 0 ] || fail "pytest ended with $status"
    ;;
  pexpect)
    module pexpect python3-pexpect
    session pexpect "$BRENVIX_BIN" "$BRENVIX_MENUDEVICE"
    out=$(py "$examples/pexpect_terminal.py" 'sw3> ' "$device" sw3 400) ||
      fail "the example ended with $?"
    checklisting "$out" 400
    if pgrep -f "^$device sw3 " >/dev/null; then fail "the device was left behind"; fi
    refused='ssh: connect to host sw3 port 22: Connection refused'
    err=$(py "$examples/pexpect_terminal.py" 'sw3> ' sh -c "echo '$refused'; exit 255" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 1 ] || fail "an early end gave status $status"
    grep -qF "  $refused" <<<"$err" || fail "the client's own error is not shown: $err"
    echo "pexpect: 400 interfaces through Terminal; an early end shows the client's error"
    ;;
  paramiko)
    module paramiko python3-paramiko
    session paramiko "$BRENVIX_BIN" "$BRENVIX_MENUDEVICE"
    startsshd "$device" sw2 300
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/hostkey.pub")" >"$dir/known_hosts"
    pty=()
    remotetty || pty=(--no-pty)
    out=$(py "$examples/paramiko_clean.py" "${pty[@]}" --port "$port" --key "$dir/userkey" \
      --known-hosts "$dir/known_hosts" 'sw2> ' "$(id -un)@127.0.0.1" 2>"$dir/err") ||
      { cat "$dir/err" "$dir/sshd.log"; fail "the example ended with $?"; }
    checklisting "$out" 300
    sleep 0.5
    if pgrep -f "^$device sw2 " >/dev/null; then fail "the device was left behind"; fi
    echo "paramiko: 300 interfaces through Cleaner${pty:+ (no remote terminal)}"
    ;;
  install)
    # The install rule's component: the package where Debian's python3
    # looks, importable from there, its one export the module's entry.
    session install "$BRENVIX_BIN" "$BRENVIX_MENUDEVICE"
    DESTDIR=$dir cmake --install "$BRENVIX_BUILD" --component python --prefix /usr >/dev/null ||
      fail "cmake --install --component python"
    pkg=$dir/usr/lib/python3/dist-packages/brenvix
    got=$(cd "$pkg" && ls | tr '\n' ' ')
    [ "$got" = "__init__.py __init__.pyi _brenvix.abi3.so py.typed " ] || fail "installed: $got"
    [ "$(find "$dir/usr" -type f | wc -l)" = 4 ] || fail "the component installs more than the package"
    exports=$(nm -D --defined-only "$pkg/_brenvix.abi3.so" | awk '{print $3}')
    [ "$exports" = PyInit__brenvix ] || fail "the module exports: $exports"
    cd "$dir" && PYTHONPATH=${pkg%/brenvix} py -c 'import brenvix, sys
assert brenvix.__file__.startswith(sys.argv[1]), brenvix.__file__
assert brenvix.clean(b"a\x1b[2Kb") == b"ab"' "$pkg" || fail "the installed package does not work"
    echo "install: the package in lib/python3/dist-packages, exporting PyInit__brenvix only"
    ;;
  *) fail "unknown test $1" ;;
esac
