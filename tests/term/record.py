#!/usr/bin/env python3
"""Records real programs on a pseudo-terminal, as brenvix's client finds it
(24x132 unless a scenario says otherwise) in the modes a terminal starts
with, echo on, as a person's terminal has them (readline echoes only where
the terminal echoes), and writes each as NAME.rec beside this script.

    record.py [NAME...]     the named scenarios, or all of them
    record.py -l            lists them

The recorder is the terminal: it types the scenario's keys with the
scenario's pauses, and answers a cursor-position query as a terminal at
the bottom row would. What the program wrote is kept read by read, each
with the time since the read before it. The fixtures (files to list, a
git repository, a page to show) are made afresh in a scratch directory, so
that no recording holds anything of the machine it was made on."""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, HERE)
import recfile  # noqa: E402

BASH = ["bash", "--norc", "--noprofile", "-i"]
BASHENV = {"PS1": "$ ", "HISTFILE": "/dev/null", "INPUTRC": "/dev/null", "TERM": "xterm"}
PY = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"

# Each scenario: its title, the command, environment, and steps:
#   ("expect", TEXT)        wait (5 s at most) until the output since the last
#                           expect holds TEXT
#   ("type", TEXT, MS)      type TEXT one key at a time, MS ms apart
#   ("sleep", MS)
# After the steps the recorder waits for the program's end (6 s at most).
SCENARIOS = {
    "bash_typo": dict(
        title="bash: a typo fixed with backspaces after a pause, then run",
        cmd=BASH, env=BASHENV,
        steps=[("expect", "$ "), ("type", "ecoh", 15), ("sleep", 300), ("type", "\x7f\x7f\x7f", 15),
               ("sleep", 200), ("type", "cho one", 15), ("sleep", 200), ("type", "\r", 0),
               ("expect", "$ "), ("sleep", 100), ("type", "exit\r", 15)]),
    "bash_history": dict(
        title="bash: history recall of a longer, then a shorter line, edited and run",
        cmd=BASH, env=BASHENV,
        steps=[("expect", "$ "), ("type", "echo first\r", 10), ("expect", "$ "),
               ("type", "echo second one is longer\r", 10), ("expect", "$ "), ("sleep", 150),
               ("type", "\x1b[A", 0), ("sleep", 300), ("type", "\x1b[A", 0), ("sleep", 300),
               ("type", "\x01\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C", 20), ("sleep", 200),
               ("type", "\x04\x04\x04\x04", 20), ("sleep", 200), ("type", "\r", 0),
               ("expect", "$ "), ("type", "exit\r", 10)]),
    "bash_colour": dict(
        title="bash with a colour prompt and a title string: a listing, then a search back with Ctrl-R",
        cmd=BASH, env=dict(BASHENV, PS1="\\[\\e]0;user@host: \\w\\a\\]\\[\\e[01;32m\\]user@host"
                           "\\[\\e[00m\\]:\\[\\e[01;34m\\]~\\[\\e[00m\\]$ "), fixture="files",
        steps=[("expect", "$ "), ("type", "ls -C --color=always\r", 10), ("expect", "$ "),
               ("type", "echo done\r", 10), ("expect", "$ "), ("sleep", 200), ("type", "\x12", 0),
               ("sleep", 300), ("type", "ls", 100), ("sleep", 300), ("type", "\r", 0), ("expect", "$ "),
               ("type", "exit\r", 10)]),
    "bash_complete": dict(
        title="bash: TAB completion of a command and a file, and the list of a second TAB",
        cmd=BASH, env=BASHENV, fixture="files",
        steps=[("expect", "$ "), ("type", "ech", 15), ("sleep", 200), ("type", "\t", 0), ("sleep", 300),
               ("type", "con", 15), ("sleep", 200), ("type", "\t", 0), ("sleep", 300), ("type", "\r", 0),
               ("expect", "$ "), ("type", "cat ba", 15), ("sleep", 200), ("type", "\t", 0), ("sleep", 300),
               ("type", "\t", 0), ("sleep", 300), ("type", "\x15", 0), ("sleep", 200),
               ("type", "exit\r", 15)]),
    "bash_wrap": dict(
        title="bash: a command that wraps past the last column, backspaced across the wrap",
        cmd=BASH, env=BASHENV,
        steps=[("expect", "$ "), ("type", "echo " + "".join(chr(97 + i % 26) for i in range(140)), 2),
               ("sleep", 300), ("type", "\x7f" * 20, 15), ("sleep", 300), ("type", "XYZ", 15),
               ("sleep", 200), ("type", "\r", 0), ("expect", "$ "), ("type", "exit\r", 10)]),
    "bash_wrap80": dict(
        title="bash in a window of 80 columns: a command that wraps, cursor moved back over the wrap",
        cmd=BASH, env=BASHENV, rows=24, cols=80,
        steps=[("expect", "$ "), ("type", "echo " + "0123456789" * 9, 2), ("sleep", 300),
               ("type", "\x1b[D" * 25, 10), ("sleep", 300), ("type", "--", 15), ("sleep", 200),
               ("type", "\r", 0), ("expect", "$ "), ("type", "exit\r", 10)]),
    "python_repl": dict(
        title="python3's REPL: expressions, a wide-character string, a typo fixed, Ctrl-D",
        cmd=[PY, "-q", "-I"], env={"TERM": "xterm", "PYTHONSTARTUP": ""},
        steps=[("expect", ">>> "), ("type", "6*7\r", 15), ("expect", ">>> "),
               ("type", "print('caf\u00e9 \u65e5\u672c', 'tab\\tstop')\r", 10), ("expect", ">>> "),
               ("type", "lne", 15), ("sleep", 300), ("type", "\x7f\x7fen('abc')", 15),
               ("sleep", 200), ("type", "\r", 0), ("expect", ">>> "), ("sleep", 100),
               ("type", "\x04", 0)]),
    "ls_color": dict(
        title="ls --color=always: a directory, an executable, a link, plain files",
        cmd=["ls", "--color=always", "-C"], env={"TERM": "xterm", "LS_COLORS": ""}, fixture="files"),
    "ls_color_long": dict(
        title="ls -l --color=always",
        cmd=["sh", "-c", "ls -l --color=always --time-style=+%Y | sed 's/ root  *root / user user /'"],
        env={"TERM": "xterm", "LS_COLORS": ""}, fixture="files"),
    "grep_color": dict(
        title="grep --color=always with a file name and line numbers",
        cmd=["grep", "--color=always", "-n", "-H", "interface", "config.txt"],
        env={"TERM": "xterm"}, fixture="files"),
    "git_color": dict(
        title="git log and diff in colour",
        cmd=["sh", "-c", "git log --color=always --stat && git diff --color=always"],
        env={"TERM": "xterm", "GIT_PAGER": "cat", "PAGER": "cat"}, fixture="git"),
    "man_less": dict(
        title="man with less as its pager: one page, the next page, then q",
        cmd=["man", "-l", "page.1"], env={"TERM": "vt100", "MANPAGER": "less", "PAGER": "less",
                                         "MANWIDTH": "100", "LESS": "", "MAN_KEEP_FORMATTING": "1"},
        fixture="page",
        steps=[("expect", "line"), ("sleep", 300), ("type", " ", 0), ("sleep", 300),
               ("type", "q", 0)]),
    "less_file": dict(
        title="less on a file: a page, three lines down, then q",
        cmd=["less", "config.txt"], env={"TERM": "vt100", "LESS": ""}, fixture="files",
        steps=[("expect", "config.txt"), ("sleep", 300), ("type", "jjj", 100), ("sleep", 300),
               ("type", "q", 0)]),
    "dd_progress": dict(
        title="dd status=progress: three progress states on one line, then the totals",
        cmd=["sh", "-c", "for i in 1 2 3; do head -c 300000 /dev/zero; sleep 1.05; done"
                         " | dd of=/dev/null bs=10k iflag=fullblock status=progress"],
        env={"LANG": "C"}),
    "pv_progress": dict(
        title="pv: a rate-limited copy with its bar redrawn after CR",
        cmd=["sh", "-c", "head -c 400000 /dev/zero | pv -f -L 200k -s 400000 -i 0.5 -w 100 >/dev/null"],
        env={"LANG": "C"}),
    "top_batch": dict(
        title="top -b: one screen in batch mode",
        cmd=["sh", "-c", "sleep 9 & exec top -b -n 1 -w 132 -p $!"], env={"TERM": "vt100", "LANG": "C"}),
    "top_screen": dict(
        title="top: one screen drawn on the terminal",
        cmd=["sh", "-c", "sleep 9 & exec top -n 1 -p $!"], env={"TERM": "vt100", "LANG": "C"}),
    "ssh_session": dict(
        title="ssh to a loopback sshd: a remote bash, a typo fixed, a listing, exit",
        cmd=["ssh", "-tt", "-p", "{port}", "-i", "{dir}/userkey", "-F", "/dev/null",
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
             "-o", "LogLevel=ERROR", "{user}@127.0.0.1"],
        env={"TERM": "xterm"}, fixture="sshd",
        steps=[("expect", "$ "), ("type", "ech hello", 15), ("sleep", 300), ("type", "\x01\x1b[C\x1b[C\x1b[C", 20),
               ("type", "o", 15), ("sleep", 200), ("type", "\r", 0), ("expect", "$ "),
               ("type", "printf '%s\\n' one two three\r", 5), ("expect", "$ "), ("sleep", 100),
               ("type", "exit\r", 15)]),
    "dialog_menu": dict(
        title="dialog: a menu, chosen with Enter",
        cmd=["dialog", "--title", "Device", "--menu", "Choose an action", "15", "60", "4",
             "1", "Status", "2", "Configuration", "3", "Logout"],
        env={"TERM": "vt100", "LANG": "C"}, kind="screen",
        steps=[("expect", "Logout"), ("sleep", 300), ("type", "\x1b[B", 0), ("sleep", 200),
               ("type", "\r", 0)]),
}


def freeport():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fixture(kind, d):
    """Makes the scenario's files in d; returns a process to end afterwards,
    and values for the command's {fields}."""
    if kind == "sshd":
        import pwd
        for k in ("hostkey", "userkey"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(d, k)],
                           check=True)
        shutil.copy(os.path.join(d, "userkey.pub"), os.path.join(d, "authorized_keys"))
        os.chmod(d, 0o700)
        port = freeport()
        # The remote shell: bash with the recordings' prompt.
        with open(os.path.join(d, "shell"), "w") as f:
            f.write("#!/bin/sh\ncd %s && exec env -i PATH=/usr/bin:/bin TERM=$TERM PS1='$ ' "
                    "HISTFILE=/dev/null INPUTRC=/dev/null bash --norc --noprofile -i\n" % d)
        os.chmod(os.path.join(d, "shell"), 0o755)
        with open(os.path.join(d, "sshd_config"), "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/hostkey\nPidFile %s/sshd.pid\n"
                    "AuthorizedKeysFile %s/authorized_keys\nPubkeyAuthentication yes\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                    "StrictModes no\nPermitRootLogin prohibit-password\nForceCommand %s/shell\n"
                    "PrintMotd no\nPrintLastLog no\n" % (port, d, d, d, d))
        if os.getuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        proc = subprocess.Popen([sshd, "-D", "-f", os.path.join(d, "sshd_config"), "-E",
                                 os.path.join(d, "sshd.log")])
        import socket
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), 0.1).close()
                break
            except OSError:
                time.sleep(0.1)
        return proc, {"port": str(port), "dir": d, "user": pwd.getpwuid(os.getuid()).pw_name}
    if kind == "files":
        os.mkdir(os.path.join(d, "backups"))
        for name in ["config.txt", "notes", "readme.md", "startup.cfg"]:
            with open(os.path.join(d, name), "w") as f:
                if name == "config.txt":
                    for i in range(1, 60):
                        f.write("interface GigabitEthernet0/%d\n description uplink %d\n" % (i, i))
                else:
                    f.write(name + "\n")
        with open(os.path.join(d, "backup.sh"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(d, "backup.sh"), 0o755)
        os.symlink("config.txt", os.path.join(d, "current"))
        for p in os.listdir(d):
            os.utime(os.path.join(d, p), (1700000000, 1700000000), follow_symlinks=False)
    elif kind == "git":
        env = dict(os.environ, GIT_AUTHOR_NAME="A. Person", GIT_AUTHOR_EMAIL="a@example.org",
                   GIT_COMMITTER_NAME="A. Person", GIT_COMMITTER_EMAIL="a@example.org",
                   GIT_AUTHOR_DATE="2024-01-02T03:04:05Z", GIT_COMMITTER_DATE="2024-01-02T03:04:05Z",
                   HOME=d, GIT_CONFIG_NOSYSTEM="1")
        run = lambda *a: subprocess.run(["git", "-C", d] + list(a), env=env, check=True,
                                        stdout=subprocess.DEVNULL)
        run("init", "-q", "-b", "main")
        with open(os.path.join(d, "router.cfg"), "w") as f:
            f.write("hostname R1\ninterface Gi0/1\n shutdown\n")
        run("add", "router.cfg")
        run("commit", "-q", "-m", "First configuration")
        with open(os.path.join(d, "router.cfg"), "w") as f:
            f.write("hostname R1\ninterface Gi0/1\n no shutdown\n description core\n")
    elif kind == "page":
        with open(os.path.join(d, "page.1"), "w") as f:
            f.write(".TH PAGE 1\n.SH NAME\npage \\- a page to show\n.SH DESCRIPTION\n")
            for i in range(1, 41):
                f.write(".PP\nThis is line %d of the page, with \\fBbold\\fR and \\fIitalic\\fR words.\n" % i)
    return None, {}


def record(name, sc):
    rows, cols = sc.get("rows", 24), sc.get("cols", 132)
    d = tempfile.mkdtemp(prefix="brenvix-rec-")
    try:
        server, fields = fixture(sc["fixture"], d) if sc.get("fixture") else (None, {})
        cmd = [a.format(**fields) for a in sc["cmd"]] if fields else sc["cmd"]
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": d, "LANG": "C.UTF-8", "USER": "user",
               "LOGNAME": "user", "SHELL": "/bin/sh"}
        env.update(sc.get("env", {}))
        pid, m = pty.fork()
        if pid == 0:
            os.chdir(d)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.execvpe(cmd[0], cmd, env)
        rec = recfile.Recording(sc["title"], rows, cols, sc.get("kind", "lines"))
        last = time.monotonic()
        seen = b""

        def pump(until):
            nonlocal last, seen
            while True:
                left = until - time.monotonic()
                if left <= 0:
                    return True
                r, _, _ = select.select([m], [], [], left)
                if not r:
                    return True
                try:
                    b = os.read(m, 4096)
                except OSError:
                    return False
                if not b:
                    return False
                now = time.monotonic()
                rec.chunks.append((int(round((now - last) * 1000)), b))
                last = now
                seen += b
                # A terminal at the bottom row answers where its cursor is.
                if b"\x1b[6n" in b:
                    os.write(m, b"\x1b[%d;1R" % rows)

        alive = True
        for st in sc.get("steps", []):
            if not alive:
                break
            if st[0] == "expect":
                end = time.monotonic() + 5
                while st[1].encode() not in seen and time.monotonic() < end and alive:
                    alive = pump(time.monotonic() + 0.05)
                if st[1].encode() not in seen:
                    raise SystemExit("%s: %r never came" % (name, st[1]))
                seen = b""
            elif st[0] == "sleep":
                alive = pump(time.monotonic() + st[1] / 1000)
            elif st[0] == "type":
                for k in split_keys(st[1]):
                    os.write(m, k.encode())
                    alive = pump(time.monotonic() + st[2] / 1000) if st[2] else alive
        end = time.monotonic() + 6
        while alive and time.monotonic() < end:
            alive = pump(time.monotonic() + 0.1)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(m)
        if server:
            server.terminate()
            server.wait()
        if rec.chunks:
            rec.chunks[0] = (0, rec.chunks[0][1])
        with open(os.path.join(HERE, name + ".rec"), "w", encoding="utf-8") as f:
            f.write(rec.dump())
        print("%s: %d reads, %d bytes" % (name, len(rec.chunks), len(rec.data())))
    finally:
        shutil.rmtree(d)


def split_keys(s):
    """Keys as typed: an escape sequence is one key."""
    keys, i = [], 0
    while i < len(s):
        if s[i] == "\x1b" and i + 2 < len(s) and s[i + 1] == "[":
            keys.append(s[i:i + 3])
            i += 3
        else:
            keys.append(s[i])
            i += 1
    return keys


def main():
    if sys.argv[1:] == ["-l"]:
        for n, sc in SCENARIOS.items():
            print("%-14s %s" % (n, sc["title"]))
        return
    names = sys.argv[1:] or list(SCENARIOS)
    for n in names:
        record(n, SCENARIOS[n])


if __name__ == "__main__":
    main()
