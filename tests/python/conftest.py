# What the Python tests share: the reference cleaning, the streams they
# feed, and how a stream is cut. run.sh puts the built module first on
# sys.path and names the helper programs in the environment.
import os
import random
import struct
import subprocess
import sys

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(TESTS, "..", "term"))


class Reference:
    """The tests' reference cleaning of a whole stream (tests/reffilter.cc),
    through the pyrefclean helper: one process for the session."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def __call__(self, data):
        data = bytes(data)
        self.proc.stdin.write(struct.pack("<I", len(data)) + data)
        self.proc.stdin.flush()
        (n,) = struct.unpack("<I", self.proc.stdout.read(4))
        return self.proc.stdout.read(n)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture(scope="session")
def reference():
    ref = Reference(os.environ["BRENVIX_REFCLEAN"])
    yield ref
    ref.close()


# Pieces of client output: every row of the cleaning table, their heads
# and parts, the sequences it keeps, strings, NUL, CAN and SUB, line ends
# and text, so that random joins build sequences across pieces.
PIECES = [
    b"\x1b7\x1b[1;24r\x1b8", b"\x1b8", b"\x1b[2J", b"\x1b[2K", b"\x1b[3;20r", b"\x1b[12;1H",
    b"\x1b[?6l", b"\x1b[?7l", b"\x1b[?25h", b"\x1b[?25l", b"\x1b[K", b"\x1b[7m", b"\x07",
    b"\x1b[0m", b"\x1bE", b"\x1b[m", b"\x1b[1;32m", b"\x1b", b"\x1b[", b"\x1b[2", b"\x1b[1;",
    b"\x1b[?", b"\x1b]0;title", b"\x1b7", b"\x1b[1;24r", b"\x00", b"\x18", b"\x1a", b"\r\n",
    b"\r", b"\n", b"sw1> ", b"interface Gi0/1", b"12", b";", b"H", b"r", b"J", b"K", b"m",
    b"0", b"E", b"#", b"\x1b#8", b"\xc3\xa9", b"\xff", b" ",
]


def stream(rng, pieces=80):
    """A random client output of up to `pieces` pieces."""
    return b"".join(rng.choice(PIECES) for _ in range(rng.randint(1, pieces)))


def cuts(rng, n, most=64):
    """Random positions that cut n bytes into reads of 1 to `most` bytes."""
    at, out = 0, []
    while True:
        at += rng.randint(1, most)
        if at >= n:
            return out
        out.append(at)


def pieces(data, at):
    """data cut at the positions in at."""
    edges = [0] + list(at) + [len(data)]
    return [data[a:b] for a, b in zip(edges, edges[1:])]


def listing(lines=40, reset=b"\x1b[m"):
    """A router's configuration listing with `reset` at every line's end."""
    out = [b"Building configuration...", b"!", b"hostname r1"]
    for i in range(lines):
        out += [b"interface GigabitEthernet0/%d" % i, b" description uplink %d" % i, b"!"]
    out.append(b"end")
    return b"".join(line + reset + b"\r\n" for line in out), out


@pytest.fixture
def rng(request):
    """A generator seeded by the test's name, so that a failure repeats."""
    return random.Random(request.node.nodeid)
