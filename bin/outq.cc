// Client output on its way to standard output.
//
// First the pacing rule: how much of the held output one write takes. Up
// to and including the first line end, everything when a finished
// sequence the cleaner does not know (or a NUL) comes first, never the head
// of an ESC [ or ESC # sequence whose end has not arrived yet.
//
// Then the queue: the bytes read from the master, cleaned as they come in,
// written as the rule says but never more than the bytes that later client
// output can no longer change. With -a the bytes read go to the line
// editor as they are, none cleaned, and the writes come from it.
#include <cstring>

#include "brenvix.h"

// The held bytes are buf[off .. off + len), cleaned, with a NUL behind
// them; written bytes leave by advancing off, and the rest moves to the
// front only when a read needs the room. With -a they are the bytes read
// that the line editor has not taken yet.
struct outq {
  char *buf;  // BUFMAX bytes
  ssize_t off, len;
  struct cstate *cs;  // the cleaner's state of the held text
  struct draw *draw;  // -a: the line editor, or null
  bool drawn;         // -a: it was told that the output ended
};

namespace {

struct outq queue;

const char ESC = '\033';
const char tbufstr[] = {ESC, '\007', '\r', '\n', '\0'};

bool isletter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigitc(unsigned char c) { return c >= '0' && c <= '9'; }
bool islineend(char c) { return c == '\r' || c == '\n'; }

// The rule, given the first stop byte at idx and whether the sequence
// that an ESC there begins is unfinished.
int rule(const char *buf, ssize_t len, ssize_t idx, bool more) {
  char c = buf[idx];
  if (c == ESC && (len - idx < 2 || more)) return (int)idx;
  if (islineend(c)) return (int)(idx + (islineend(buf[idx + 1]) ? 2 : 1));
  return (int)len;
}

}  // namespace

size_t mystrcspn(const char *s, const char *charset) { return strcspn(s, charset); }

int expectmore(const char *buf, int len) {
  unsigned char c = (unsigned char)buf[1];
  // After "[" a letter ends the sequence; after "#" a digit.
  if (c != '[' && c != '#') return 0;
  for (int i = 2; i < len; i++) {
    unsigned char b = (unsigned char)buf[i];
    if (c == '[' ? isletter(b) : isdigitc(b)) return 0;
  }
  return 1;
}

int pace(const char *tbuf, ssize_t tlen) {
  ssize_t idx = (ssize_t)mystrcspn(tbuf, tbufstr);
  bool more = tbuf[idx] == ESC && tlen - idx >= 2 && expectmore(tbuf + idx, (int)(tlen - idx));
  return rule(tbuf, tlen, idx, more);
}

struct outq *outopen(char *buf, bool draw) {
  struct outq *q = &queue;
  q->buf = buf;
  q->off = q->len = 0;
  buf[0] = '\0';
  q->cs = cleaner();
  cleaninit(q->cs, false, false);
  q->draw = draw ? drawopen(winrows, wincols) : nullptr;
  q->drawn = false;
  return q;
}

size_t outroom(struct outq *q, char **at) {
  // Moving the held bytes costs a copy; it is made only when the space
  // before them is more than the space after them.
  ssize_t after = BUFMAX - 1 - q->off - q->len;
  if (q->off > 0 && q->off > after) {
    memmove(q->buf, q->buf + q->off, (size_t)q->len + 1);
    if (!q->draw) cleanshift(q->cs, (int)q->off);
    q->off = 0;
    after = BUFMAX - 1 - q->len;
  }
  *at = q->buf + q->off + q->len;
  return (size_t)after;
}

namespace {

// -a: the bytes read go to the line editor as far as it takes them.
void drawfrom(struct outq *q) {
  if (q->len == 0) return;
  size_t took = drawfeed(q->draw, q->buf + q->off, (size_t)q->len);
  q->off += (ssize_t)took;
  q->len -= (ssize_t)took;
  if (q->len == 0) q->off = 0;
}

}  // namespace

void outadd(struct outq *q, ssize_t n) {
  if (q->draw) {
    q->len += n;
    q->buf[q->off + q->len] = '\0';
    return drawfrom(q);
  }
  int w = (int)(q->off + q->len);
  q->buf[w + n] = '\0';
  w = cleanrun(q->cs, q->buf, w, w, w + (int)n, false);
  q->buf[w] = '\0';
  q->len = w - q->off;
}

ssize_t outlen(const struct outq *q) { return q->len; }

int outsettled(const struct outq *q, bool ended) {
  if (ended) return (int)q->len;
  ssize_t n = cleanlive(q->cs, (int)(q->off + q->len)) - q->off;
  return (int)(n < 0 ? 0 : n);
}

namespace {

// Whether anything is held for standard output.
bool outpending(const struct outq *q) { return q->len > 0 || (q->draw && drawholds(q->draw)); }

// The pacing rule's count over the cleaned bytes, at most the settled ones.
int tablecount(const struct outq *q, bool ended) {
  if (q->len == 0) return 0;
  int settled = outsettled(q, ended), n = 0;
  if (settled > 0) {
    // The settled bytes end where a segment begins, at an ESC, so the first
    // stop byte lies within them.
    const char *p = outdata(q);
    ssize_t idx = (ssize_t)mystrcspn(p, tbufstr);
    bool more = false;
    if (p[idx] == ESC && idx + 1 < q->len && (p[idx + 1] == '[' || p[idx + 1] == '#'))
      // expectmore(), from where the cleaner saw the last letter and digit.
      more = cleanmore(q->cs, (int)(q->off + idx + 2), p[idx + 1]);
    n = rule(p, q->len, idx, more);
    if (n > settled) n = settled;
    // A full buffer makes room with its settled bytes, whatever the rule
    // holds back; the bytes that may still change stay.
    if (n == 0 && outfull(q)) n = settled;
  } else if (outfull(q)) {
    // Nothing in a full buffer is settled: it goes as it is, or the relay
    // would stall.
    n = (int)q->len;
  }
  if (n == 0 && ended) n = (int)q->len;
  return n;
}

// n cleaned bytes were written.
void tabletake(struct outq *q, ssize_t n) {
  if (n <= 0) return;
  q->len -= n;
  q->off += n;
  if (q->len == 0) {
    cleanend(q->cs);
    q->off = 0;
    q->buf[0] = '\0';
  } else if (q->off > cleanlive(q->cs, (int)(q->off + q->len))) {
    cleancut(q->cs, (int)q->off);
  }
}

}  // namespace

bool outfull(const struct outq *q) { return q->len >= BUFMAX - 1; }

bool outdone(const struct outq *q, bool ended) {
  return !outpending(q) && (!ended || !q->draw || q->drawn);
}

int outleft(struct outq *q) { return q->draw ? outcount(q, true) : (int)q->len; }

int outcount(struct outq *q, bool ended) {
  if (!q->draw) return tablecount(q, ended);
  drawfrom(q);
  if (ended && q->len == 0 && !q->drawn) {
    drawend(q->draw);
    q->drawn = true;
  }
  int n;
  drawnext(q->draw, &n);
  return n;
}

const char *outdata(const struct outq *q) {
  int n;
  return q->draw ? drawnext(q->draw, &n) : q->buf + q->off;
}

void outtake(struct outq *q, ssize_t n) {
  if (q->draw)
    drawtake(q->draw, (size_t)n);
  else
    tabletake(q, n);
}

bool outdue(const struct outq *q) { return q->draw && q->len == 0 && drawdue(q->draw); }

void outsettle(struct outq *q) {
  if (outdue(q)) drawsettle(q->draw);
}

const char *outreply(const struct outq *q, int *count) {
  *count = 0;
  return q->draw ? drawreply(q->draw, count) : nullptr;
}

void outreplied(struct outq *q, size_t n) {
  if (q->draw) drawreplied(q->draw, n);
}
