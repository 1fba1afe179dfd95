# What both kinds share: the buffers they take, their errors, instances in
# many threads, the GIL released on large buffers, stubs and docstrings.
import array
import ast
import mmap
import os
import random
import threading

import pytest

import brenvix
from conftest import TESTS, cuts, pieces, stream

DATA = b"\x1b[2J\x1b[1;1Hsw1\x1b[K> show\x1b[0m\x07 ver\r\nline\x1b[7m two\x1b[m\r\nsw1> "


def buffers(data):
    """data as every kind of buffer the calls take."""
    m = mmap.mmap(-1, len(data))
    m.write(data)
    two = memoryview(bytearray(data + b"\0" * (len(data) % 2))).cast("B", shape=[2, (len(data) + 1) // 2])
    return {
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "slice": memoryview(b"xx" + data + b"yy")[2:-2],
        "array": array.array("B", data),
        "mmap": m,
        "2d": two,  # C-contiguous, though not flat: its bytes, NUL and all
    }


@pytest.mark.parametrize("kind", list(buffers(DATA)))
def test_every_kind_of_buffer(kind):
    buf = buffers(DATA)[kind]
    data = DATA + b"\0" * (len(DATA) % 2) if kind == "2d" else DATA
    assert brenvix.clean(buf) == brenvix.clean(data)
    c = brenvix.Cleaner()
    assert c.feed(buf) + c.end() == brenvix.clean(data)
    t = brenvix.Terminal()
    want = t.feed(data) + t.end()
    t = brenvix.Terminal()
    assert t.feed(buf) + t.end() == want
    wide = array.array("H", data[: len(data) // 2 * 2])  # its bytes, two an item
    assert brenvix.clean(wide) == brenvix.clean(wide.tobytes())


@pytest.mark.parametrize("bad,error", [
    ("text", TypeError), (None, TypeError), (42, TypeError),
    (memoryview(b"abcdef")[::2], BufferError),  # not contiguous
])
def test_what_is_no_buffer(bad, error):
    with pytest.raises(error):
        brenvix.clean(bad)
    with pytest.raises(error):
        brenvix.Cleaner().feed(bad)
    with pytest.raises(error):
        brenvix.Terminal().feed(bad)


def calls(obj):
    """Every call of an instance but close(), with arguments."""
    common = [("end", ()), ("__enter__", ())]
    if isinstance(obj, brenvix.Cleaner):
        return common + [("feed", (b"x",)), ("reset", ())]
    return common + [("feed", (b"x",)), ("settle", ()), ("answers", ())]


@pytest.mark.parametrize("kind", [brenvix.Cleaner, brenvix.Terminal])
def test_a_closed_instance(kind):
    obj = kind()
    assert not obj.closed
    obj.close()
    obj.close()  # twice is no error
    assert obj.closed
    for name, args in calls(obj):
        with pytest.raises(brenvix.Error, match="closed"):
            getattr(obj, name)(*args)
    with kind() as obj:
        pass
    assert obj.closed
    with pytest.raises(KeyError):  # an error in the block goes on, closed
        with kind() as obj:
            raise KeyError
    assert obj.closed


@pytest.mark.parametrize("args,error", [
    ((0,), brenvix.Error), ((24, 0), brenvix.Error), ((-1, 80), brenvix.Error),
    ((65536, 80), brenvix.Error), ((24, 65536), brenvix.Error), ((2**80, 80), brenvix.Error),
    ((24, -2**80), brenvix.Error), (("24",), TypeError), ((24.0,), TypeError),
    ((24, 80, 1), TypeError),
])
def test_bad_sizes(args, error):
    with pytest.raises(error):
        brenvix.Terminal(*args)


def test_sizes_at_the_edges():
    assert issubclass(brenvix.Error, ValueError)
    with brenvix.Terminal(1, 1) as t:
        assert t.feed(b"a\r\nb\r\n") + t.end() == [b"a", b"b"]
    with brenvix.Terminal(rows=2, cols=65535) as t:
        assert t.feed(b"x" * 100) + t.end() == [b"x" * 100]


def test_any_bytes(rng):
    # Every byte value, in any order and cut, is accepted.
    for _ in range(20):
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 3000)))
        c, t = brenvix.Cleaner(), brenvix.Terminal(rng.randint(1, 50), rng.randint(1, 200))
        out = b"".join(c.feed(p) for p in pieces(data, cuts(rng, len(data), 50))) + c.end()
        assert out == brenvix.clean(data)
        for p in pieces(data, cuts(rng, len(data), 50)):
            t.feed(p)
            t.answers()
            if rng.random() < 0.2:
                t.settle()
        t.end()


def test_instances_in_many_threads(reference, rng):
    # Each thread its own cleaner and terminal, fed large streams (the GIL
    # released) in random reads; each must give what it gives alone.
    jobs = []
    for i in range(12):
        data = b"".join(stream(rng) for _ in range(300))
        t = brenvix.Terminal()
        jobs.append((data, reference(data), t.feed(data) + t.end(), random.Random(i)))
    results = [None] * len(jobs)

    def run(i):
        data, _, _, r = jobs[i]
        c, t = brenvix.Cleaner(), brenvix.Terminal()
        out, got = [], []
        for _ in range(3):
            for p in pieces(data, cuts(r, len(data), 40000)):
                out.append(c.feed(p))
                got += t.feed(p)
            out.append(c.end())
            got += t.end()
            c.reset()
            t = brenvix.Terminal()
        results[i] = (b"".join(out), got)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for th in threads:
        th.start()
    for th in threads:
        th.join(timeout=120)
    for (data, clean, lines, _), res in zip(jobs, results):
        assert res == (clean * 3, lines * 3)


def test_one_instance_shared_by_threads():
    # Calls on one instance from two threads wait for each other: plain
    # text settles at once, so each call returns exactly its own bytes.
    c = brenvix.Cleaner()
    texts = [(b"%d " % i) * 300000 for i in range(2)]
    wrong = []

    def run(text):
        for _ in range(10):
            if c.feed(text) != text:
                wrong.append(text[:2])

    threads = [threading.Thread(target=run, args=(x,)) for x in texts]
    for th in threads:
        th.start()
    for th in threads:
        th.join(timeout=120)
    assert wrong == []
    # Closed by another thread while it is fed: an error, not a crash.
    for kind in (brenvix.Cleaner, brenvix.Terminal):
        obj, fed, errors = kind(), threading.Event(), []

        def feed():
            while True:
                try:
                    obj.feed(texts[0])
                except brenvix.Error as e:
                    errors.append(e)
                    return
                fed.set()

        th = threading.Thread(target=feed)
        th.start()
        fed.wait(timeout=60)
        obj.close()
        th.join(timeout=60)
        assert not th.is_alive() and "closed" in str(errors[0])


DENSE = (b"\x1b[2J\x1b[1;1H\x1b7\x1b[1;24r\x1b8\x1b[7m Main Menu \x1b[0m\x1b[K\r\n" +
         b"".join(b"\x1b[%d;1H\x1b[K\x1b[32m%2d.\x1b[m Port %d \x1b[1mup\x1b[m\x1b[K\x1bE" % (r, r, r)
                  for r in range(2, 24)))


@pytest.mark.parametrize("call", ["clean", "Cleaner.feed", "Terminal.feed"])
def test_the_gil_is_released_while_a_large_buffer_is_read(call):
    # While a call holds a bytearray's buffer, the bytearray cannot be
    # resized. This thread tries, again and again, while another thread
    # makes the call: only a call that has released the GIL lets it try
    # while the buffer is held.
    work = {"clean": brenvix.clean, "Cleaner.feed": brenvix.Cleaner().feed,
            "Terminal.feed": brenvix.Terminal().feed}[call]
    data = bytearray(DENSE * ((4 << 20) // len(DENSE)))
    done = threading.Event()

    def run():
        work(data)
        done.set()

    th = threading.Thread(target=run)
    th.start()
    held = False
    while not done.is_set() and not held:
        try:
            data.append(0)
            data.pop()
        except BufferError:
            held = True
    th.join(timeout=120)
    assert held


def stubbed():
    """The stub file's names: module functions and each class's members."""
    tree = ast.parse(open(os.path.join(os.path.dirname(brenvix.__file__), "__init__.pyi")).read())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = None
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = None
    return names


def test_stubs_and_docstrings():
    stubs = stubbed()
    assert set(stubs) == set(brenvix.__all__)
    assert os.path.exists(os.path.join(os.path.dirname(brenvix.__file__), "py.typed"))
    for name in brenvix.__all__:
        obj = getattr(brenvix, name)
        if name == "__version__":
            assert obj.count(".") == 2
            continue
        assert obj.__doc__, name
        if isinstance(obj, type) and stubs[name]:
            public = {m for m in vars(obj) if not m.startswith("_") or m in ("__enter__", "__exit__")}
            assert public == stubs[name] - {"__init__"}, name
            for m in public:
                assert getattr(obj, m).__doc__, (name, m)
