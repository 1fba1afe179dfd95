#!/usr/bin/python3
"""The Python module in process, beside the Python peers, in 4 KiB reads.

    pybench.py BUILD

Each stream is cut into reads of 4 KiB, as a channel's recv(4096) gives
them, and fed to each reader in turn: brenvix.Cleaner and brenvix.Terminal,
netmiko's strip_ansi_escape_codes (each read stripped on its own and the
results joined, as its users do) and a pyte Screen with its ByteStream.
The table gives each one's MB/s (the best of several runs) and whether its
output in reads is its own output for the whole stream at once (for
brenvix.Cleaner also the tests' reference cleaning); a peer that is not
installed is skipped, named. The goals are ratios within this run. A
wrong output of brenvix fails the benchmark (status 1).
"""
import os
import struct
import subprocess
import sys
import time
from collections import Counter

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
sys.path.insert(0, os.path.join(BUILD, "python"))

READ = 4096


def plain():
    """80-column text, as a configuration listing."""
    out, i, n = [], 0, 0
    while n < 4 << 20:
        line = b"interface GigabitEthernet0/%d description uplink port %d vlan %d" % (i, i * 7, i % 90)
        out.append(line.ljust(78, b".") + b"\r\n")
        n += 80
        i += 1
    return b"".join(out)


def dense():
    """A device redrawing its menus: cursor positions, erase line, reverse
    video and reset, colours, bells, a scrolling region, next line."""
    out, i, n = [], 0, 0
    while n < 4 << 20:
        row = i % 22 + 2
        s = b""
        if row == 2:
            s += b"\x1b[2J\x1b[1;1H\x1b7\x1b[1;24r\x1b8\x1b[7m Main Menu \x1b[0m\x1b[K\r\n"
        s += (b"\x1b[%d;1H\x1b[K\x1b[32m%2d.\x1b[m Port %d status \x1b[1mup\x1b[m\x1b[K\x1bE"
              % (row, row, i))
        if i % 11 == 0:
            s += b"\x07\x1b[?25l\x1b[24;1H\x1b[2K> \x1b[?25h"
        out.append(s)
        n += len(s)
        i += 1
    return b"".join(out)


def listing():
    """A configuration listing with an attribute reset at every line's end."""
    out, i, n = [], 0, 0
    while n < 4 << 20:
        s = (b"interface GigabitEthernet0/%d\x1b[m\r\n description uplink %d\x1b[m\r\n"
             b" switchport access vlan %d\x1b[m\r\n!\x1b[m\r\n" % (i, i, 10 + i % 90))
        out.append(s)
        n += len(s)
        i += 1
    return b"".join(out)


STREAMS = [("plain text", plain()), ("dense redraws", dense()), ("reset listing", listing())]


def reads(data):
    return [data[i:i + READ] for i in range(0, len(data), READ)]


def best(run, data, least=1.5, times=11):
    """MB/s of run(list of reads) over data, by the CPU time of this thread
    (the machine may be busy with other work): the best of the runs made
    within least seconds (at least two), after one to warm up, and the
    output. Each run's output stays alive while the next one runs, so that
    no run pays for the allocator giving memory back and taking it again."""
    rd, rates, spent = reads(data), [], 0.0
    out = run(rd)
    for k in range(times):
        t = time.thread_time()
        again = run(rd)
        dt = time.thread_time() - t
        out = again
        rates.append(len(data) / dt / 1e6)
        spent += dt
        if k >= 1 and spent > least:
            break
    return max(rates), out


def differ(a, b):
    """How many lines of a are not lines of b (counted as many times as
    each stands there), so that a line gained or lost early does not count
    every line after it."""
    return sum((Counter(a) - Counter(b)).values())


class Reference:
    """The tests' reference cleaning, through BUILD/python/pyrefclean."""

    def __init__(self):
        path = os.path.join(BUILD, "python", "pyrefclean")
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE) \
            if os.access(path, os.X_OK) else None

    def __call__(self, data):
        self.proc.stdin.write(struct.pack("<I", len(data)) + data)
        self.proc.stdin.flush()
        (n,) = struct.unpack("<I", self.proc.stdout.read(4))
        return self.proc.stdout.read(n)

    def close(self):
        if self.proc:
            self.proc.stdin.close()
            self.proc.wait()


def readers():
    """Each reader: its name, how it reads a list of reads (its output, as
    its user would keep it), how that output becomes lines, how much of a
    stream it takes, and whether it is brenvix."""
    import brenvix

    def cleaner(rd):
        c = brenvix.Cleaner()
        return [c.feed(r) for r in rd] + [c.end()]

    def terminal(rd):
        t = brenvix.Terminal(24, 132)
        out = []
        for r in rd:
            out += t.feed(r)
        return out + t.end()

    split = lambda out: b"".join(out).split(b"\r\n")
    rs = [("brenvix.Cleaner", cleaner, split, None, True),
          ("brenvix.Terminal", terminal, list, None, True)]
    try:
        from netmiko.base_connection import BaseConnection
    except ImportError:
        print("netmiko: skipped, not installed (Debian package python3-netmiko)")
    else:
        conn = BaseConnection.__new__(BaseConnection)  # no connection: the stripper alone
        conn.RETURN = "\n"

        def netmiko(rd):
            return [conn.strip_ansi_escape_codes(r.decode("latin-1")) for r in rd]

        rs.append(("netmiko strip", netmiko, lambda out: "".join(out).split("\n"), None, False))
    try:
        import pyte
    except ImportError:
        print("pyte: skipped, not installed (Debian package python3-pyte)")
    else:
        def screen(rd):
            sc = pyte.Screen(132, 24)
            st = pyte.ByteStream(sc)
            for r in rd:
                st.feed(r)
            return sc.display

        rs.append(("pyte Screen", screen, list, 256 << 10, False))
    return rs


def main():
    try:
        import brenvix  # noqa: F401
    except ImportError as e:
        print("pybench: skipped, the module is not built in %s/python (Debian package "
              "python3-dev): %s" % (BUILD, e))
        return 0
    ref = Reference()
    if not ref.proc:
        print("pybench: the reference (pyrefclean) is not built: Cleaner is checked against "
              "brenvix.clean() of the whole stream only")
    rs = readers()
    rates, wrong = {}, []
    print("\nThe Python readers in process, in reads of %d bytes (MB/s of CPU time, the best run)" % READ)
    print("%-14s %-17s %9s  %s" % ("stream", "reader", "MB/s", "in reads, against the whole stream"))
    for sname, data in STREAMS:
        for name, run, lines, most, ours in rs:
            d = data[:most] if most else data
            rate, out = best(run, d)
            whole = lines(run([d]))
            got = lines(out)
            n = differ(got, whole)
            verdict = "exact" if n == 0 and got == whole else "%d of %d lines differ" % (n, len(got))
            if name == "brenvix.Cleaner":
                want = ref(d) if ref.proc else brenvix.clean(d)
                if b"".join(out) != want:
                    n = differ(got, lines(want))
                    verdict = "WRONG: %d lines differ from the reference" % n
                else:
                    verdict += ", the reference's" if ref.proc else ""
            if ours and not verdict.startswith("exact"):
                wrong.append((sname, name))
            rates[(sname, name)] = rate
            print("%-14s %-17s %9.2f  %s" % (sname, name, rate, verdict))
    ref.close()

    print("\nGoals, measured in this run:")
    goals = [("brenvix.Cleaner", "netmiko strip", "plain text", 20),
             ("brenvix.Cleaner", "netmiko strip", "dense redraws", 5)]
    goals += [("brenvix.Terminal", "pyte Screen", s, 500) for s, _ in STREAMS]
    for ours, peer, sname, want in goals:
        if (sname, peer) not in rates:
            print("  %s over %s on %s: skipped, %s not installed" % (ours, peer, sname, peer))
            continue
        x = rates[(sname, ours)] / rates[(sname, peer)]
        print("  %-16s over %-13s on %-13s %8.1fx (goal %dx): %s"
              % (ours, peer, sname, x, want, "met" if x >= want else "NOT MET"))
    if wrong:
        print("pybench: brenvix's output in reads is wrong for: %s" %
              ", ".join("%s on %s" % (n, s) for s, n in wrong))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
