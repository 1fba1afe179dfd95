#!/bin/sh
# manlint.sh PAGE [README [PROGRAM]]: mandoc -Tlint and groff -ww report
# nothing, the page's synopsis reads as the README's usage line, and both
# name the options of the program's own usage line. Outside CI a missing
# tool skips the test (status 77); in CI it fails.
page=$1 readme=${2:-} program=${3:-}
status=77
if command -v mandoc >/dev/null; then
  out=$(mandoc -Tlint -W warning "$page" 2>&1)
  [ -z "$out" ] || { echo "$out"; exit 1; }
  render() { mandoc -Tascii -O width=200 "$page"; }
  status=0
fi
if command -v groff >/dev/null; then
  out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$out" ] || { echo "$out"; exit 1; }
  command -v mandoc >/dev/null || render() { groff -man -Tascii -P-cbou -rLL=200n "$page"; }
  status=0
fi
if [ $status = 77 ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: neither mandoc nor groff is installed (Debian packages mandoc, groff-base)"
    exit 1
  fi
  echo "SKIP: neither mandoc nor groff is installed (Debian packages mandoc, groff-base)"
  exit 77
fi
[ -n "$readme" ] || exit 0
# Where the README and the manual say what status 74 means, each line that
# comes with it is named, so that a script can tell a lost write from a
# failed wait.
exits=$(awk '/^## Exit status/ { on = 1; next } on && /^## / { exit } on' "$readme")
man74=$(render | sed "s/.\x08//g" | awk '/^ +74 / { on = 1 } on && /^ +75 / { exit } on')
for line in "brenvix: write() failed" "brenvix: session log:" "brenvix: poll() failed"; do
  printf '%s\n' "$exits" | grep -qF "$line" || { echo "the README's Exit status does not name \"$line\""; exit 1; }
  printf '%s\n' "$man74" | tr -s ' \n' '  ' | grep -qF "$line" || { echo "the manual's status 74 does not name \"$line\""; exit 1; }
done
synopsis=$(render | sed "s/.\x08//g" | awk '/^SYNOPSIS/ { on = 1; next } on && /^[A-Z]/ { exit } on' | tr -s ' \n' '  ' |
  sed 's/^ //; s/ $//')
usage=$(awk '/^## Usage/ { on = 1; next } on && /^    brenvix / { print; exit }' "$readme" |
  sed 's/^ *//')
[ "$synopsis" = "$usage" ] || {
  echo "the manual's synopsis: $synopsis"
  echo "the README's usage:    $usage"
  exit 1
}
[ -n "$program" ] || exit 0
# The options, as the program's usage line and the README's show them.
mine=$("$program" -h 2>&1 | sed 's/^usage: [^ ]* //; s/ <telnet|ssh>.*//')
theirs=$(printf '%s\n' "$usage" | sed 's/^brenvix //; s/ telnet|ssh.*//')
[ "$mine" = "$theirs" ] || {
  echo "the program's options: $mine"
  echo "the README's options:  $theirs"
  exit 1
}
