# Reading and writing recordings (the format is in README.md beside this).
import re

_NAMED = {0x1B: "\\e", 0x0D: "\\r", 0x0A: "\\n", 0x09: "\\t", 0x08: "\\b", 0x07: "\\a",
          0x5C: "\\\\"}
_UNNAMED = {"e": 0x1B, "r": 0x0D, "n": 0x0A, "t": 0x09, "b": 0x08, "a": 0x07, "\\": 0x5C}


def escape(data):
    """Bytes as one line of text: named escapes for the common controls,
    \\xHH for other controls, DEL and bytes that are not UTF-8."""
    out = []
    i = 0
    while i < len(data):
        c = data[i]
        if c in _NAMED:
            out.append(_NAMED[c])
        elif c < 0x20 or c == 0x7F:
            out.append("\\x%02x" % c)
        elif c < 0x80:
            out.append(chr(c))
        else:
            n = 2 if 0xC2 <= c < 0xE0 else 3 if 0xE0 <= c < 0xF0 else 4 if 0xF0 <= c < 0xF5 else 0
            try:
                ch = data[i:i + n].decode("utf-8") if n else None
            except UnicodeDecodeError:
                ch = None
            if ch is not None and len(ch) == 1 and not 0x80 <= ord(ch) < 0xA0:
                out.append(ch)
                i += n
                continue
            out.append("\\x%02x" % c)
        i += 1
    return "".join(out)


def unescape(text):
    """The bytes of an escaped line (text is a str)."""
    raw = text.encode("utf-8")
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            e = chr(raw[i + 1])
            if e == "x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(_UNNAMED[e])
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


class Recording:
    def __init__(self, title="", rows=24, cols=132, kind="lines", notes=()):
        self.title, self.rows, self.cols, self.kind = title, rows, cols, kind
        self.notes = list(notes)
        self.chunks = []  # (delay ms before it, bytes)

    def data(self):
        return b"".join(c for _, c in self.chunks)

    def dump(self):
        lines = ["# " + self.title, "# size %dx%d" % (self.rows, self.cols), "# kind " + self.kind]
        lines += ["# " + n for n in self.notes]
        lines += ["%d %s" % (d, escape(c)) for d, c in self.chunks if c]
        return "\n".join(lines) + "\n"


def load(path):
    rec = Recording()
    with open(path, encoding="utf-8") as f:
        for i, line in enumerate(f):
            line = line.rstrip("\n")
            if line.startswith("#"):
                m = re.match(r"# size (\d+)x(\d+)$", line)
                if i == 0:
                    rec.title = line[2:]
                elif m:
                    rec.rows, rec.cols = int(m.group(1)), int(m.group(2))
                elif line.startswith("# kind "):
                    rec.kind = line[7:]
                else:
                    rec.notes.append(line[2:])
                continue
            delay, _, body = line.partition(" ")
            rec.chunks.append((int(delay), unescape(body)))
    return rec
