#!/usr/bin/env python3
"""The terminal oracle: what a person at a terminal sees of a recording.

    oracle.py REC           what the test reads (below)
    oracle.py -v REC        the lines only, as text, to read by eye
    oracle.py -x FILE RxC   the lines of a raw byte stream, as -v does

The recording is fed to a pyte screen of its size. The lines a person sees
are every line that scrolled off the top, then the screen's lines; a line is
a logical line: rows joined where the text wrapped from one row into the
next. Each line has its trailing blanks stripped and trailing empty lines
are dropped. Printed for the test, one item a line, bytes escaped as in a
recording:

    L TEXT          a line a person sees, in order
    A BYTES         an answer a terminal gives to a query (ESC [6n, ESC [c),
                    in order
    S N I TEXT      at the pause after read N (a delay over 50 ms follows
                    it, or the end does): the cursor's line as it stands,
                    which is line I of the L lines once the stream ends

Where pyte is not the terminal a person has, the screen below mends it (see
the README beside this for the list and why)."""
import bisect
import os
import sys
import unicodedata

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recfile  # noqa: E402

try:
    import pyte
    from pyte import modes as mo
    from wcwidth import wcwidth
except ImportError:
    sys.stderr.write("oracle.py: pyte is not installed (Debian package python3-pyte)\n")
    sys.exit(3)

PAUSE_MS = 50
RAW = 0x10FF00  # a byte that is not UTF-8 stands for itself as RAW + byte


def decode(data):
    """UTF-8 as characters, any other byte as one character of its own;
    also, for each byte, how many characters are complete up to it."""
    out, done = [], []
    i = 0
    while i < len(data):
        c = data[i]
        n = 1 if c < 0x80 else 2 if 0xC2 <= c < 0xE0 else 3 if 0xE0 <= c < 0xF0 else \
            4 if 0xF0 <= c < 0xF5 else 0
        ch = None
        if n:
            try:
                ch = data[i:i + n].decode("utf-8")
            except UnicodeDecodeError:
                ch = None
        if ch is None or len(ch) != 1:
            ch, n = chr(RAW + c), 1
        done.extend([len(out)] * (n - 1))
        out.append(ch)
        done.append(len(out))
        i += n
    return "".join(out), done


def encode(text):
    b = bytearray()
    for ch in text:
        o = ord(ch)
        b += bytes([o - RAW]) if o >= RAW else ch.encode("utf-8")
    return bytes(b)


def prepass(text):
    """Removes what pyte would misread as text: strings other than ESC ]
    (DCS, SOS, PM, APC) and control sequences with an intermediate byte or
    with a private marker other than "?" (those do nothing to the text of a
    line). Turns ":" between parameters into ";", ESC [s and ESC [u into
    ESC 7 and ESC 8, and ESC E into CR LF. Returns the text and, for each
    character kept, the index it came from."""
    out, src = [], []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\x1b" and i + 1 < n and text[i + 1] in "PX^_":
            j = i + 2
            while j < n and not (text[j] == "\x1b" and j + 1 < n and text[j + 1] == "\\") \
                    and text[j] not in "\x18\x1a":
                j += 1
            i = j + 2 if j < n and text[j] == "\x1b" else j + 1
            continue
        if c == "\x1b" and i + 1 < n and text[i + 1] == "E":
            out += ["\r", "\n"]
            src += [i + 1, i + 1]
            i += 2
            continue
        if c == "\x1b" and i + 1 < n and text[i + 1] == "[":
            j = i + 2
            while j < n and "\x30" <= text[j] <= "\x3f":
                j += 1
            k = j
            while k < n and "\x20" <= text[k] <= "\x2f":
                k += 1
            if k < n and "\x40" <= text[k] <= "\x7e":
                params = text[i + 2:j]
                if k > j or (params and params[0] in "<=>"):
                    i = k + 1
                    continue
                if text[k] in "su" and not params:
                    out += ["\x1b", "7" if text[k] == "s" else "8"]
                    src += [k, k]
                    i = k + 1
                    continue
                seq = "\x1b[" + params.replace(":", ";") + text[k]
                out += list(seq)
                src += [k] * len(seq)
                i = k + 1
                continue
        out.append(c)
        src.append(i)
        i += 1
    return "".join(out), src


class Term(pyte.Screen):
    """A pyte screen that keeps the lines scrolled off, knows which rows
    continue the row above, and answers queries."""

    def __init__(self, cols, rows):
        self.seen = []       # rows scrolled off the top, or cleared away
        self.answers = []
        self.bywrap = False  # the cursor came into its row by wrapping
        self.started = False
        super().__init__(cols, rows)
        self.started = True

    def row(self, y):
        return self.buffer[y]

    def pending(self):
        # pyte keeps a pending wrap as a cursor one past the last column;
        # a terminal keeps the cursor on the last column with a flag.
        if self.cursor.x >= self.columns:
            self.cursor.x = self.columns - 1

    def keep(self, rows):
        self.seen.extend(rows)

    def draw(self, data):
        for ch in data:
            w = wcwidth(ch) if ord(ch) < RAW else 1
            if w == 0:
                # Joins the character before it (pyte would combine only
                # combining marks, and change the bytes to NFC).
                if unicodedata.category(ch) in ("Cc", "Cs"):
                    continue
                x, line = self.cursor.x, self.buffer[self.cursor.y]
                if x > 0:
                    x = min(x, self.columns) - 1
                    if line[x].data == "" and x > 0:
                        x -= 1
                    line[x] = line[x]._replace(data=line[x].data + ch)
                continue
            if w < 0:
                continue  # a control character that no terminal shows
            if w == 2 and self.cursor.x == self.columns - 1 and mo.DECAWM in self.mode:
                self.cursor.x = self.columns  # a wide character wraps whole
            wraps = self.cursor.x >= self.columns and mo.DECAWM in self.mode
            line = self.buffer[self.cursor.y]
            if getattr(line, "cont", False) and not self.bywrap and not wraps:
                line.cont = False  # written afresh: no longer the row above's rest
            super().draw(ch)
            if wraps:
                self.buffer[self.cursor.y].cont = True
                self.bywrap = True

    # Vertical moves: the row is no longer one the cursor wrapped into.
    def index(self):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        if self.cursor.y == bottom and top == 0:
            self.keep([self.buffer[top]])
        self.bywrap = False
        super().index()

    def reverse_index(self):
        self.bywrap = False
        super().reverse_index()

    def cursor_up(self, count=None):
        self.bywrap = False
        super().cursor_up(count)

    def cursor_down(self, count=None):
        self.bywrap = False
        super().cursor_down(count)

    def cursor_position(self, line=None, column=None):
        self.bywrap = False
        super().cursor_position(line, column)

    def cursor_to_line(self, line=None):
        self.bywrap = False
        super().cursor_to_line(line)

    def nextline(self):
        self.carriage_return()
        self.linefeed()

    def backspace(self):
        self.pending()
        super().backspace()

    def cursor_back(self, count=None):
        self.pending()
        super().cursor_back(count)

    def erase_in_line(self, how=0, private=False):
        self.pending()
        super().erase_in_line(how, private)

    def erase_characters(self, count=None):
        self.pending()
        super().erase_characters(count)

    def delete_characters(self, count=None):
        self.pending()
        super().delete_characters(count)

    def insert_characters(self, count=None):
        self.pending()
        super().insert_characters(count)

    def erase_in_display(self, how=0, private=False):
        if how in (2, 3):
            # Kept, as a terminal keeps a cleared screen in its scrollback.
            last = max([y for y in range(self.lines) if text(self.buffer[y], self.columns)] or [-1])
            self.keep([self.buffer[y].copy() for y in range(last + 1)])
            for y, r in enumerate([self.buffer[y] for y in range(self.lines)]):
                r.cont = False
        elif how == 0:
            for y in range(self.cursor.y + 1, self.lines):
                self.buffer[y].cont = False
        super().erase_in_display(how, private)

    def reset(self):
        if self.started:
            self.erase_in_display(2)
        super().reset()

    def report_device_status(self, mode):
        if mode == 6:
            x = min(self.cursor.x, self.columns - 1)
            self.answers.append("\x1b[%d;%dR" % (self.lines, x + 1))

    def report_device_attributes(self, mode=0, **kwargs):
        if mode == 0 and not kwargs.get("private"):
            self.answers.append("\x1b[?1;2c")

    def save_cursor_csi(self, *args):
        self.save_cursor()

    def restore_cursor_csi(self, *args):
        self.restore_cursor()

    # Lines: every row kept, then the screen's rows, wrapped rows joined.
    def allrows(self):
        return self.seen + [self.buffer[y] for y in range(self.lines)]

    def cursorline(self):
        """The cursor's logical line, and the index of its first row in
        allrows()."""
        y0 = y1 = self.cursor.y
        while y0 > 0 and getattr(self.buffer[y0], "cont", False):
            y0 -= 1
        while y1 + 1 < self.lines and getattr(self.buffer[y1 + 1], "cont", False):
            y1 += 1
        s = "".join(text(self.buffer[y], self.columns, strip=False) for y in range(y0, y1 + 1))
        return s.rstrip(" "), len(self.seen) + y0


class Stream(pyte.Stream):
    escape = dict(pyte.Stream.escape, E="nextline")
    csi = dict(pyte.Stream.csi, s="save_cursor_csi", u="restore_cursor_csi")


def text(row, cols, strip=True):
    s = "".join(row[x].data for x in range(cols))
    return s.rstrip(" ") if strip else s


def lines(rows, cols):
    """Logical lines of rows, and for each row the index of its line."""
    out, which = [], []
    for r in rows:
        t = text(r, cols, strip=False)
        if getattr(r, "cont", False) and out:
            out[-1] += t
        else:
            out.append(t)
        which.append(len(out) - 1)
    out = [s.rstrip(" ") for s in out]
    while out and out[-1] == "":
        out.pop()
    return out, which


def run(rec):
    term = Term(rec.cols, rec.rows)
    stream = Stream(term)
    decoded, done = decode(rec.data())
    fed, src = prepass(decoded)
    # Where each read ends in the text fed to pyte.
    cut, nbytes = [], 0
    for _, chunk in rec.chunks:
        nbytes += len(chunk)
        cut.append(bisect.bisect_left(src, done[nbytes - 1]) if nbytes else 0)
    pos = 0
    snaps = []
    for n, (_, _) in enumerate(rec.chunks):
        stream.feed(fed[pos:cut[n]])
        pos = cut[n]
        nextdelay = rec.chunks[n + 1][0] if n + 1 < len(rec.chunks) else PAUSE_MS + 1
        if nextdelay > PAUSE_MS:
            line, row = term.cursorline()
            if line:
                snaps.append((n, row, line))
    stream.feed(fed[pos:])
    out, which = lines(term.allrows(), term.columns)
    snaps = [(n, which[row] if row < len(which) else -1, line) for n, row, line in snaps]
    return out, term.answers, snaps


def main():
    args = sys.argv[1:]
    if args[:1] == ["-x"]:
        rows, cols = map(int, args[2].split("x"))
        rec = recfile.Recording(rows=rows, cols=cols)
        with open(args[1], "rb") as f:
            rec.chunks = [(0, f.read())]
        args = ["-v"]
    else:
        rec = recfile.load(args[-1])
    out, answers, snaps = run(rec)
    w = sys.stdout.buffer
    if args[0] == "-v":
        for line in out:
            w.write(encode(line) + b"\n")
        return
    for line in out:
        w.write(b"L " + recfile.escape(encode(line)).encode() + b"\n")
    for a in answers:
        w.write(b"A " + recfile.escape(a.encode()).encode() + b"\n")
    for n, i, line in snaps:
        w.write(b"S %d %d " % (n, i) + recfile.escape(encode(line)).encode() + b"\n")


if __name__ == "__main__":
    main()
