#!/bin/sh
# docfacts.sh README PAGE BRENVIX: the traps a newcomer meets are named in
# the README and the manual, and what they say of expect's line ends holds
# for the built program. Outside CI a missing expect skips that part.
readme=$1 page=$2 brenvix=$3
fail() { echo "FAIL: $*"; exit 1; }
# The README's section under the heading, to the next heading of its level.
section() { awk -v h="$1" 'index($0, h) == 1 { on = 1; next } on && /^##/ && length($1) <= length(h_level) { exit } on' h_level="${1%% *}" "$readme"; }
says() {  # says WHERE TEXT WHY: WHERE (the text of a section) holds TEXT
  printf '%s\n' "$1" | tr -s ' \n' '  ' | grep -qF -- "$2" || fail "$3"
}
tryit=$(section "## Try it") install=$(section "## Install it") ends=$(section "### Line ends")
script=$(section "## From a script")
says "$tryit" "man-db" "Try it: which package brings man"
says "$tryit" "needs mandoc" "Try it: which package brings mandoc"
says "$install" "corbal" "Install it: the package's name"
says "$install" "apt install ./build/corbal_" "Install it: how to install the .deb"
says "$install" "apt remove corbal" "Install it: how to remove it"
says "$install" "--prefix ~/.local" "Install it: cmake --install without root"
says "$script" "BatchMode=yes" "From a script: keys for scripts"
says "$script" "StrictHostKeyChecking=accept-new" "From a script: the first connection's host key"
says "$script" 'expect "yes/no"' "From a script: the password the expect way"
says "$script" "stty echo" "From a script: a Linux host's echo"
says "$ends" '\r\r\n' "Line ends: expect's line ends"
man=$(sed 's/\\e/\\/g; s/\\-/-/g; s/\\(aq/'"'"'/g' "$page")
for text in 'CR CR LF' 'BatchMode=yes' 'StrictHostKeyChecking=accept-new' 'stty echo' 'assword:'; do
  says "$man" "$text" "the manual does not say $text"
done
if ! command -v expect >/dev/null; then
  [ "${CI:-}" = true ] && fail "expect is not installed (Debian package expect)"
  echo "SKIP: expect is not installed (Debian package expect)"
  exit 77
fi
# Under expect a client's line arrives as the README says.
got=$(expect -c "log_user 0; spawn $brenvix sh -c {echo a}; expect eof;
  puts [string map [list \r {\r} \n {\n}] \$expect_out(buffer)]")
[ "$got" = 'a\r\r\n' ] || fail "under expect a line ends in $got"
printf '%s\n' 'the traps are named; under expect lines end in \r\r\n'
