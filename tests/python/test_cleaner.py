# brenvix.Cleaner and brenvix.clean: every way of cutting a stream gives
# the reference's cleaning of the whole stream.
import random

import pytest

import brenvix
from conftest import cuts, listing, pieces, stream

CLEANER_MAX = 4095  # the most bytes a cleaner holds


def fed(parts, cleaner=None):
    """What a cleaner returns for the parts fed one after another and then
    the end."""
    c = cleaner or brenvix.Cleaner()
    return b"".join([c.feed(p) for p in parts] + [c.end()])


@pytest.mark.parametrize("block", range(8))
def test_random_streams_at_every_kind_of_cut(reference, block):
    rng = random.Random(block)
    for _ in range(60):
        data = stream(rng)
        want = reference(data)
        assert brenvix.clean(data) == want, data
        assert fed([data]) == want, data
        assert fed(pieces(data, cuts(rng, len(data), 8))) == want, data
        assert fed(pieces(data, cuts(rng, len(data), 200))) == want, data
    for _ in range(8):
        data = stream(rng, 400)
        assert fed([data[i:i + 1] for i in range(len(data))]) == reference(data), data


def test_long_streams_in_reads_of_4k(reference, rng):
    # Longer than the cleaner holds and than the size from which the GIL
    # is released, fed as a channel's reads.
    for _ in range(6):
        data = b"".join(stream(rng) for _ in range(200))
        want = reference(data)
        assert brenvix.clean(data) == want
        assert fed(pieces(data, range(4096, len(data), 4096))) == want
        assert fed(pieces(data, cuts(rng, len(data), 9000))) == want


def test_listing_with_a_reset_at_every_line_end_split_at_every_byte(reference):
    # ESC [m is not in the table: it stays, whole, wherever the read ends.
    data, lines = listing(30)
    want = reference(data)
    assert want == data
    for k in range(len(data) + 1):
        c = brenvix.Cleaner()
        assert c.feed(data[:k]) + c.feed(data[k:]) + c.end() == want, k


def test_aruba_login_leaves_no_scrolling_region(reference):
    data = (b"\x1b[?6l\x1b[1;80r\x1b[?7h\x1b[2J\x1b[1;1H"
            b"\x1b[1;80r\x1b[1;1HAruba JL258A 2930F-8G-PoE+-2SFP+ Switch\r\n"
            b"\x1b[1;80r\x1b[2;1HSoftware revision WC.16.10.0009\r\n"
            b"\x1b[1;80r\x1b[3;1H(C) Copyright 2020 Hewlett Packard Enterprise\r\n"
            b"\x1b[1;80r\x1b[24;1HPress any key to continue\x1b[1;80r\x1b[24;26H")
    want = reference(data)
    assert b"[1;80r" not in want and b"Aruba JL258A" in want
    for k in range(len(data) + 1):
        c = brenvix.Cleaner()
        assert c.feed(data[:k]) + c.feed(data[k:]) + c.end() == want, k


def test_a_full_cleaner_with_nothing_settled_gives_its_bytes_as_they_stand():
    # A sequence that never ends: once the cleaner is full, its bytes go
    # as they stand, so feed() never stalls, one byte at a time or whole.
    data = b"\x1b[" + b"1" * 6000 + b"r tail"
    c = brenvix.Cleaner()
    out = b"".join(c.feed(data[i:i + 1]) for i in range(len(data)))
    assert len(out) >= len(data) - CLEANER_MAX
    assert out + c.end() == data
    c = brenvix.Cleaner()
    assert c.feed(data) + c.end() == data


def test_nulstop_leaves_the_rest_after_a_nul(reference, rng):
    for _ in range(100):
        data = stream(rng)
        nul = data.find(b"\x00")
        want = reference(data) if nul < 0 else reference(data[:nul]) + data[nul:]
        assert brenvix.clean(data, nulstop=True) == want, data
        parts = pieces(data, cuts(rng, len(data), 16))
        assert fed(parts, brenvix.Cleaner(nulstop=True)) == want, data


def test_reset_and_end():
    c = brenvix.Cleaner()
    assert c.feed(b"ab\x1b[2") == b"ab"
    c.reset()  # the held head is dropped: K stands on its own
    assert c.feed(b"Kx") == b"Kx"
    assert c.end() == b""
    assert c.end() == b""  # a second end gives nothing more
    with pytest.raises(brenvix.Error, match="after the end"):
        c.feed(b"y")
    with pytest.raises(brenvix.Error):
        c.feed(b"")
    c.reset()  # a new stream after the end
    assert c.feed(b"\x1b[2Jz") + c.end() == b"z"
