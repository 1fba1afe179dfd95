// The line editor of -a: draws the client's current line as a terminal
// would and hands out what can no longer change.
//
// Parsing follows a terminal's: an ESC anywhere (inside a sequence or a
// string too) abandons what was begun and starts a new sequence; CAN and
// SUB cancel one; control bytes inside a sequence act as they would outside
// it and the sequence goes on; DEL is ignored everywhere. A byte from 0x80
// up ends a sequence other than a string and is then read as text. A CSI
// with an intermediate before a parameter byte is malformed: removed, no
// effect. A sequence or string that runs to DRAWSEQ bytes unfinished is
// dropped and the next byte is read as text, so a stray ESC ] cannot
// swallow the rest of the output.
//
// A cell holds one character: a printable byte, a TAB (as it came: tab
// stops are the reader's), a UTF-8 character (a lead byte and the
// continuation bytes it announces, or those of them that came before
// another byte; one cell, wide or not), or a lone byte from 0x80 up. Cells
// are kept as bytes with a flag where each begins. Erased cells before the
// cursor become spaces, as does the cursor-right's way past the line's end.
//
// Pacing: at the end of each piece the cells before the cursor are given
// out, unless a sequence, a string or a CR's line end is still unfinished
// (it could move the cursor left): then nothing more of the line goes, and
// a piece cut there draws as if it were not cut. Given-out cells leave the
// line, so the cursor and the erases stop at them. A line whose unsettled
// part would pass DRAWLINE bytes is given out as it stands, without a line
// end, and drawing goes on as in a new line; a cursor-right stops there.
#include <cstring>

#include "brenvix.h"

// buf[off, done) is output given out for writing: finished lines and the
// cells before the cursor; buf[done, done + len) holds the cells of the
// current line that may still change, cur bytes of them before the cursor.
// What was given out never changes again: the line starts anew at done for
// every edit.
struct draw {
  char buf[DRAWMAX + 4];            // + room for drawend's last character
  unsigned char lead[DRAWMAX + 4];  // 1 where a cell of the line begins
  int off, done, len, cur;
  int st;              // parser state
  bool cr;             // a CR whose next byte has not come yet
  bool priv, inter, argend;  // CSI: a private marker, intermediates, the
  int arg;                   // end of its first parameter, and its value
  int seqlen;          // bytes of the sequence or string so far
  unsigned char ch[4]; // a UTF-8 character being gathered
  int chlen, chneed;
};

namespace {

struct draw editor;

enum { GROUND, ESCST, ESCINT, CSI, OSC, STR };
const unsigned char ESC = 0x1b, CAN = 0x18, SUB = 0x1a, DEL = 0x7f;

bool cont(unsigned char c) { return (c & 0xc0) == 0x80; }

char *linep(struct draw *d) { return d->buf + d->done; }
unsigned char *leadp(struct draw *d) { return d->lead + d->done; }

// Makes room for need more bytes behind the line, within lim.
bool room(struct draw *d, int need, int lim = DRAWMAX) {
  if (d->done + d->len + need <= lim) return true;
  if (d->off > 0) {
    int n = d->done + d->len - d->off;
    memmove(d->buf, d->buf + d->off, (size_t)n);
    memmove(d->lead + d->done - d->off, d->lead + d->done, (size_t)d->len);
    d->done -= d->off;
    d->off = 0;
  }
  return d->done + d->len + need <= lim;
}

int celllen(struct draw *d, int i) {
  const unsigned char *f = leadp(d);
  int j = i + 1;
  while (j < d->len && !f[j]) j++;
  return j - i;
}

int cells(struct draw *d, int to) {
  const unsigned char *f = leadp(d);
  int n = 0;
  for (int i = 0; i < to; i++) n += f[i];
  return n;
}

// The cells before the cursor are given out.
void giveout(struct draw *d) {
  d->done += d->cur;
  d->len -= d->cur;
  d->cur = 0;
}

// The whole line is given out, without a line end.
void flush(struct draw *d) {
  d->done += d->len;
  d->len = d->cur = 0;
}

// Puts one cell of k bytes at the cursor, replacing the cell there.
bool put(struct draw *d, const void *c, int k, int lim = DRAWMAX) {
  int m = d->cur < d->len ? celllen(d, d->cur) : 0;
  if (d->len - m + k > DRAWLINE) {
    flush(d);
    m = 0;
  }
  if (k > m && !room(d, k - m, lim)) return false;
  char *l = linep(d);
  unsigned char *f = leadp(d);
  int tail = d->len - d->cur - m;
  if (k != m) {
    memmove(l + d->cur + k, l + d->cur + m, (size_t)tail);
    memmove(f + d->cur + k, f + d->cur + m, (size_t)tail);
  }
  memcpy(l + d->cur, c, (size_t)k);
  f[d->cur] = 1;
  memset(f + d->cur + 1, 0, (size_t)(k - 1));
  d->cur += k;
  d->len += k - m;
  return true;
}

void left(struct draw *d, int n) {
  const unsigned char *f = leadp(d);
  while (n-- > 0 && d->cur > 0) {
    d->cur--;
    while (d->cur > 0 && !f[d->cur]) d->cur--;
  }
}

// Over the cells, then spaces past the line's end, up to DRAWLINE.
bool right(struct draw *d, int n) {
  int at = d->cur;
  while (n > 0 && at < d->len) {
    at += celllen(d, at);
    n--;
  }
  if (n > DRAWLINE - d->len) n = DRAWLINE - d->len;
  if (n > 0) {
    if (!room(d, n)) return false;
    memset(linep(d) + d->len, ' ', (size_t)n);
    memset(leadp(d) + d->len, 1, (size_t)n);
    d->len += n;
    at = d->len;
  }
  d->cur = at;
  return true;
}

// Erase in line: 0 from the cursor on, 1 up to and including it, 2 all.
// Erased cells before the cursor become spaces; the line's end is cut.
void erase(struct draw *d, int mode) {
  if (mode == 0) {
    d->len = d->cur;
    return;
  }
  int c = cells(d, d->cur);
  int from = d->cur, blank = c;  // bytes [0, from) become blank spaces
  if (mode == 2) {
    d->len = from;
  } else if (d->cur < d->len) {
    from += celllen(d, d->cur);
    blank++;
  }
  char *l = linep(d);
  unsigned char *f = leadp(d);
  memmove(l + blank, l + from, (size_t)(d->len - from));
  memmove(f + blank, f + from, (size_t)(d->len - from));
  memset(l, ' ', (size_t)blank);
  memset(f, 1, (size_t)blank);
  d->len -= from - blank;
  d->cur = c;
}

// LF or CR LF: the line as drawn, then the line end as received.
bool lineend(struct draw *d, bool withcr) {
  int k = withcr ? 2 : 1;
  if (!room(d, k)) return false;
  char *l = linep(d) + d->len;
  if (withcr) *l++ = '\r';
  *l = '\n';
  d->done += d->len + k;
  d->len = d->cur = 0;
  return true;
}

bool control(struct draw *d, unsigned char c) {
  switch (c) {
    case '\b':
      left(d, 1);
      return true;
    case '\t':
      return put(d, "\t", 1);
    case '\n':
      return lineend(d, false);
    case '\r':
      d->cr = true;
      return true;
    default:
      return true;  // removed
  }
}

bool csifinal(struct draw *d, unsigned char c) {
  if (d->priv || d->inter) return true;
  int n = d->arg ? d->arg : 1;
  switch (c) {
    case 'D':
      left(d, n);
      return true;
    case 'C':
      return right(d, n);
    case 'K':
      if (d->arg <= 2) erase(d, d->arg);
      return true;
    default:
      return true;
  }
}

void csiparam(struct draw *d, unsigned char c) {
  if (d->inter) {
    return;  // malformed: the final byte does nothing
  } else if (c >= '0' && c <= '9') {
    if (!d->argend && d->arg < 65535) d->arg = d->arg * 10 + (c - '0');
  } else if (c == ';' || c == ':') {
    d->argend = true;
  } else {
    d->priv = true;  // < = > ?
  }
}

// Takes one byte; false, with the byte not taken, when it needs room that
// is not there. A step that succeeded before the failure is kept, so that
// taking the byte again goes on from there.
bool step(struct draw *d, unsigned char c) {
  if (d->chlen > 0 && !cont(c)) {
    if (!put(d, d->ch, d->chlen)) return false;
    d->chlen = 0;
  }
  if (d->cr) {
    if (c == '\n') {
      if (!lineend(d, true)) return false;
      d->cr = false;
      return true;
    }
    d->cr = false;
    d->cur = 0;
  }
  if (d->st != GROUND && d->seqlen >= DRAWSEQ) d->st = GROUND;

  if (c == ESC) {
    d->st = ESCST;
    d->seqlen = 1;
    return true;
  }
  if (d->st == OSC || d->st == STR) {
    if (c == CAN || c == SUB || (c == 0x07 && d->st == OSC)) d->st = GROUND;
    d->seqlen++;
    return true;
  }
  if (d->st != GROUND) {
    if (c == CAN || c == SUB) {
      d->st = GROUND;
      return true;
    }
    if (c < 0x20) {
      if (!control(d, c)) return false;
      d->seqlen++;
      return true;
    }
    if (c == DEL) {
      d->seqlen++;
      return true;
    }
    if (c >= 0x80) d->st = GROUND;  // and the byte is text
  }

  switch (d->st) {
    case ESCST:
      if (c == '[') {
        d->st = CSI;
        d->priv = d->inter = d->argend = false;
        d->arg = 0;
      } else if (c == ']') {
        d->st = OSC;
      } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
        d->st = STR;
      } else if (c < 0x30) {
        d->st = ESCINT;
      } else {
        d->st = GROUND;
      }
      d->seqlen++;
      return true;
    case ESCINT:
      if (c >= 0x30) d->st = GROUND;
      d->seqlen++;
      return true;
    case CSI:
      if (c >= 0x40) {
        if (!csifinal(d, c)) return false;
        d->st = GROUND;
      } else if (c >= 0x30) {
        csiparam(d, c);
      } else {
        d->inter = true;
      }
      d->seqlen++;
      return true;
    default:
      break;
  }

  // Ground.
  if (c < 0x20) return control(d, c);
  if (c == DEL) return true;
  if (c < 0x80) return put(d, &c, 1);
  if (d->chlen > 0) {  // a continuation byte
    d->ch[d->chlen] = c;
    if (d->chlen + 1 < d->chneed) {
      d->chlen++;
      return true;
    }
    if (!put(d, d->ch, d->chneed)) return false;
    d->chlen = 0;
    return true;
  }
  int need = c >= 0xc0 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf8 ? 4 : 1;
  if (need == 1) return put(d, &c, 1);
  d->ch[0] = c;
  d->chlen = 1;
  d->chneed = need;
  return true;
}

// Printable ASCII appended at the line's end, the common case, in a block.
size_t plain(struct draw *d, const char *s, size_t n) {
  size_t k = 0;
  while (k < n && (unsigned char)s[k] >= 0x20 && (unsigned char)s[k] < DEL) k++;
  if (k > (size_t)(DRAWLINE - d->len)) k = (size_t)(DRAWLINE - d->len);
  if (k == 0) return 0;
  if (!room(d, (int)k)) k = (size_t)(DRAWMAX - d->done - d->len);
  if (k == 0) return 0;
  memcpy(linep(d) + d->len, s, k);
  memset(leadp(d) + d->len, 1, k);
  d->len += (int)k;
  d->cur = d->len;
  return k;
}

}  // namespace

struct draw *drawopen() {
  struct draw *d = &editor;
  d->off = d->done = d->len = d->cur = 0;
  d->st = GROUND;
  d->cr = d->priv = d->inter = d->argend = false;
  d->arg = d->seqlen = d->chlen = d->chneed = 0;
  return d;
}

bool drawholds(const struct draw *d) { return d->done > d->off || d->len > 0; }

size_t drawfeed(struct draw *d, const char *s, size_t n, bool more) {
  size_t i = 0;
  while (i < n) {
    if (d->st == GROUND && !d->cr && d->chlen == 0 && d->cur == d->len) {
      size_t k = plain(d, s + i, n - i);
      if (k > 0) {
        i += k;
        continue;
      }
    }
    if (!step(d, (unsigned char)s[i])) break;
    i++;
  }
  if (i == n && !more && d->st == GROUND && !d->cr) giveout(d);
  return i;
}

const char *drawnext(const struct draw *d, int *count) {
  const char *p = d->buf + d->off;
  int n = d->done - d->off;
  const char *lf = n > 0 ? (const char *)memchr(p, '\n', (size_t)n) : nullptr;
  *count = lf ? (int)(lf - p) + 1 : n;
  return p;
}

void drawtake(struct draw *d, size_t n) {
  if (n > (size_t)(d->done - d->off)) n = (size_t)(d->done - d->off);
  d->off += (int)n;
  if (d->off == d->done && d->len == 0) d->off = d->done = 0;
}

void drawend(struct draw *d) {
  d->cr = false;
  d->st = GROUND;
  if (d->chlen > 0) put(d, d->ch, d->chlen, DRAWMAX + 4);
  d->chlen = 0;
  flush(d);
}
