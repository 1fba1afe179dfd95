#!/usr/bin/env bash
# tmuxcheck.sh REC...: a check by hand of the oracle against tmux. Each
# recording's bytes are written to a tmux pane of the recording's size (on
# a tmux server of its own, ended afterwards); the pane's history and
# screen, wrapped lines joined, are set beside the oracle's lines, and a
# difference is shown as a diff. Needs tmux (Debian package tmux).
set -u
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
[ -x "$py" ] || py=python3
sock=brenvix-oracle-$$
work=$(mktemp -d /tmp/brenvix-tmux-XXXXXX)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
status=0
for rec in "$@"; do
  name=$(basename "$rec" .rec)
  size=$(sed -n 's/^# size \([0-9]*x[0-9]*\)$/\1/p' "$rec")
  rows=${size%x*} cols=${size#*x}
  "$py" - "$rec" "$work/$name.raw" <<'EOF'
import sys, os
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import recfile
open(sys.argv[2], "wb").write(recfile.load(sys.argv[1]).data())
EOF
  tmux -L "$sock" -f /dev/null new-session -d -x "$cols" -y "$rows" -s "$name" \
    "stty -opost -echo; cat '$work/$name.raw'; touch '$work/$name.done'; sleep 30"
  tmux -L "$sock" set-option -g history-limit 10000 >/dev/null
  for _ in $(seq 1 50); do [ -e "$work/$name.done" ] && break; sleep 0.1; done
  sleep 0.2
  tmux -L "$sock" capture-pane -p -J -S - -E - -t "$name" |
    sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/$name.tmux"
  tmux -L "$sock" kill-session -t "$name"
  "$py" "$here/oracle.py" -v "$rec" >"$work/$name.pyte"
  if diff -u "$work/$name.tmux" "$work/$name.pyte" >"$work/$name.diff"; then
    echo "$name: same"
  else
    echo "$name: differs (- tmux, + oracle)"
    cat "$work/$name.diff"
    status=1
  fi
done
exit $status
