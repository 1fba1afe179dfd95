# Shared by the real-client tests: tools, a free port, an sshd, clean-up.
# Outside CI a missing tool skips the test (status 77); in CI it fails.
missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 is not installed (Debian package $2)"
    exit 1
  fi
  echo "SKIP: $1 is not installed (Debian package $2)"
  exit 77
}
need() {
  command -v "$1" >/dev/null 2>&1 || missing "$1" "$2"
}

# The session's work directory and its server: when the script ends the
# server is stopped and the directory removed (kept when KEEP is set).
server=
session() {
  brenvix=$(readlink -f "$2") device=$(readlink -f "$3") checkclean=$(readlink -f "${4:-/dev/null}")
  dir=$(mktemp -d "/tmp/brenvix-$1-XXXXXX")
  trap endsession EXIT
}
endsession() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}

fail() {
  echo "FAIL: $*"
  exit 1
}

freeport() {
  local p i
  for i in $(seq 1 100); do
    p=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

waitport() {
  local i
  for i in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# An sshd of the session's own on a free loopback port ($port), whose
# every session runs the command given (the sample device), with host and
# user keys ($dir/userkey logs in) and its configuration in $dir. sshd is
# in a system directory, which an ordinary user's PATH leaves out.
startsshd() {
  PATH=$PATH:/usr/sbin:/usr/local/sbin
  need sshd openssh-server
  need ssh-keygen openssh-client
  ssh-keygen -q -t ed25519 -N '' -f "$dir/hostkey" || fail "ssh-keygen"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/userkey" || fail "ssh-keygen"
  cp "$dir/userkey.pub" "$dir/authorized_keys"
  chmod 700 "$dir"
  port=$(freeport) || fail "no free port"
  cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/hostkey
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
ForceCommand $*
PrintMotd no
PrintLastLog no
CONF
  [ "$(id -u)" = 0 ] && mkdir -p /run/sshd
  "$(command -v sshd)" -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
  server=$!
  waitport "$port" || { cat "$dir/sshd.log"; fail "sshd did not start"; }
}

# Whether that sshd can give a session a terminal: as root always; an sshd
# that is not root only where a new terminal belongs to the tty group
# already (devpts mounted with gid=5, as on most systems).
remotetty() {
  [ "$(id -u)" = 0 ] && return 0
  local gid
  gid=$("$brenvix" sh -c 'stat -c %g "$(tty)"' | tr -d '\r')
  [ "$gid" = "$(getent group tty | cut -d: -f3)" ]
}

# Checks a session's log: no sequence of the table, the whole listing, and
# no process of the session left.
checksession() {
  local log=$1 host=$2 count=$3 checkclean=$4
  "$checkclean" "$log" || fail "a screen-control sequence reached the caller"
  local n
  n=$(grep -c "^interface GigabitEthernet0/" <(tr -d '\r' <"$log"))
  [ "$n" = "$count" ] || fail "the listing has $n interfaces of $count"
  grep -q "^end$" <(tr -d '\r' <"$log") || fail "the listing did not end"
  grep -q "Bye\." "$log" || fail "no logout"
  sleep 0.5
  if pgrep -f "^$device $host " >/dev/null; then fail "a device process was left behind"; fi
}
