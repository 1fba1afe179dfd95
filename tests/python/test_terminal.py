# brenvix.Terminal: the lines however the stream is cut, what becomes of
# the current line that a settle returned, the devices' shapes, queries.
import glob
import os
import random
import re

import pytest

import brenvix
import recfile
from conftest import TESTS, cuts, listing, pieces

RECORDINGS = sorted(glob.glob(os.path.join(TESTS, "..", "term", "*.rec")))
CONTROL = re.compile(rb"[\x00-\x08\x0a-\x1f\x7f]")


def lines(rec, parts):
    with brenvix.Terminal(rec.rows, rec.cols) as t:
        return [line for p in parts for line in t.feed(p)] + t.end()


@pytest.mark.parametrize("path", RECORDINGS, ids=lambda p: os.path.basename(p)[:-4])
def test_recordings_cut_anywhere_give_the_same_lines(path):
    rec = recfile.load(path)
    data = rec.data()
    whole = lines(rec, [data])
    assert whole, "a recording gave no line"
    for line in whole:
        assert not CONTROL.search(line), line
    rng = random.Random(path)
    assert lines(rec, pieces(data, cuts(rng, len(data), 7))) == whole
    assert lines(rec, pieces(data, cuts(rng, len(data), 300))) == whole
    assert lines(rec, [data[i:i + 1] for i in range(len(data))]) == whole
    # Read as a live session: a settle at each pause of the device.
    with brenvix.Terminal(rec.rows, rec.cols) as t:
        for delay, chunk in rec.chunks:
            got = (t.settle() if delay > 50 else []) + t.feed(chunk)
            for line in got:
                assert not CONTROL.search(line), line


# What the current line that a settle returned becomes: the bytes drawn
# before the settle, its result, the bytes after, and what feed() and
# end() return from then on.
SETTLED = [
    # More written after it: it comes again, whole, when it ends.
    ("appended", b"sw# ", [b"sw# "], b"show version\r\n", [b"sw# show version"]),
    ("appended, then the end", b"sw# ", [b"sw# "], b"exit", [b"sw# exit"]),
    # Ended as it was returned: not again.
    ("ended as returned", b"sw# ", [b"sw# "], b"\r\n", []),
    ("ended, more lines", b"sw# ", [b"sw# "], b"\r\nline 1\r\n", [b"line 1"]),
    # Changed: only as it then stands.
    ("overwritten", b"abcdef", [b"abcdef"], b"\rX\r\n", [b"Xbcdef"]),
    ("erased", b"--More--", [b"--More--"], b"\r        \rline 25\r\n", [b"line 25"]),
    # The lines before it come first; an empty current line is b"".
    ("lines before", b"a\r\nb\r\nsw# ", [b"a", b"b", b"sw# "], b"x\r\n", [b"sw# x"]),
    ("nothing drawn", b"", [b""], b"x\r\n", [b"x"]),
]


@pytest.mark.parametrize("before,settled,after,later", [c[1:] for c in SETTLED],
                         ids=[c[0] for c in SETTLED])
def test_the_current_line_after_a_settle(before, settled, after, later):
    with brenvix.Terminal() as t:
        assert t.feed(before) + t.settle() == settled
        assert t.settle() == settled[-1:]  # quiet still: the same current line
        assert t.feed(after) + t.end() == later
        assert t.end() == []


def test_procurve_prompt_redraw_gives_the_prompt_once():
    # The prompt on the last row, drawn, then drawn again over itself with
    # the command's echo; the output; the prompt redrawn.
    redraw = b"\x1b[24;1H\x1b[2K"
    with brenvix.Terminal() as t:
        got = t.feed(b"\x1b[1;24r" + redraw + b"sw# ") + t.settle()
        assert got[-1] == b"sw# "
        got += t.feed(redraw + b"sw# show ver\r\n" + redraw + b"  Image stamp: /sw/code\r\n" +
                      redraw + b"  Boot Image: Primary\r\n" + redraw + b"\r\n" +
                      redraw + b"sw# \x1b[1;24r\x1b[24;5H")
        now = t.settle()
        assert now[-1].rstrip() == b"sw#"
        shown = [line.rstrip() for line in got + now if line.strip()]
        assert shown == [b"sw#", b"sw# show ver", b"  Image stamp: /sw/code",
                         b"  Boot Image: Primary", b"sw#"]


def test_aruba_login_and_its_size_probe():
    region = b"\x1b[1;80r"
    login = (b"\x1b[?6l" + region + b"\x1b[?7h\x1b[2J\x1b[1;1H" +
             region + b"\x1b[1;1HAruba JL258A 2930F-8G-PoE+-2SFP+ Switch\r\n" +
             region + b"\x1b[2;1HSoftware revision WC.16.10.0009\r\n" +
             region + b"\x1b[24;1HPress any key to continue" + region + b"\x1b[24;26H")
    probe = b"\x1b[2J\x1b[1;24r\x1b[1;1H\x1b[1920;1920H\x1b[6n\x1b[1;1H"
    prompt = b"\x1b[1;24r\x1b[24;1HAruba-2530# "
    for k in range(0, len(login) + 1, 3):
        with brenvix.Terminal() as t:
            got = t.feed(login[:k]) + t.feed(login[k:]) + t.settle()
            assert [line for line in got if line] == [
                b"Aruba JL258A 2930F-8G-PoE+-2SFP+ Switch", b"Software revision WC.16.10.0009",
                b"Press any key to continue"], k
            assert t.answers() == b""
            # The switch learns the window's size from where the cursor stops.
            got = t.feed(probe)
            assert t.answers() == b"\x1b[24;132R"
            got += t.feed(prompt) + t.settle()
            assert [line for line in got if line] == [b"Aruba-2530# "]


def test_queries_are_answered_once_each():
    with brenvix.Terminal() as t:
        t.feed(b"\x1b[")
        assert t.answers() == b""
        t.feed(b"c")
        assert t.answers() == b"\x1b[?1;2c"
        assert t.answers() == b""  # taken
        t.feed(b"login: \x1b[6n\x1b[5n")
        m = re.fullmatch(rb"\x1b\[(\d+);8R\x1b\[0n", t.answers())
        assert m and 1 <= int(m.group(1)) <= 24


def test_listing_with_resets_split_at_every_byte():
    data, want = listing(20)
    for k in range(len(data) + 1):
        with brenvix.Terminal() as t:
            assert t.feed(data[:k]) + t.feed(data[k:]) + t.end() == want, k


def test_after_the_end():
    with brenvix.Terminal() as t:
        assert t.feed(b"a\r\nb") + t.end() == [b"a", b"b"]
        assert t.end() == []
        for call in (lambda: t.feed(b"x"), t.settle):
            with pytest.raises(brenvix.Error, match="ended"):
                call()
