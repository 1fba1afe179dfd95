// How much of the held client output one pass writes to standard output:
// up to and including the first line end, everything when a finished
// sequence the cleaner does not know (or a NUL) comes first, never the head
// of an ESC [ or ESC # sequence whose end has not arrived yet, and never
// more than the bytes that later client output can no longer change.
#include <cstring>

#include "brenvix.h"

namespace {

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

void outinit(struct outq *q, char *buf, struct draw *d) {
  q->buf = buf;
  q->off = q->len = 0;
  buf[0] = '\0';
  q->cs.keepel = d != nullptr;
  cleaninit(&q->cs, false, false);
  q->draw = d;
  q->drawn = false;
  if (d) drawinit(d);
}

size_t outroom(struct outq *q, char **at) {
  // Moving the held bytes costs a copy; it is made only when the space
  // before them is more than the space after them.
  ssize_t after = BUFMAX - 1 - q->off - q->len;
  if (q->off > 0 && q->off > after) {
    memmove(q->buf, q->buf + q->off, (size_t)q->len + 1);
    cleanshift(&q->cs, (int)q->off);
    q->off = 0;
    after = BUFMAX - 1 - q->len;
  }
  *at = q->buf + q->off + q->len;
  return (size_t)after;
}

void outadd(struct outq *q, ssize_t n) {
  int w = (int)(q->off + q->len);
  q->buf[w + n] = '\0';
  w = cleanrun(&q->cs, q->buf, w, w, w + (int)n, false);
  q->buf[w] = '\0';
  q->len = w - q->off;
}

int outsettled(const struct outq *q, bool ended) {
  if (ended) return (int)q->len;
  ssize_t n = cleanlive(&q->cs, (int)(q->off + q->len)) - q->off;
  return (int)(n < 0 ? 0 : n);
}

namespace {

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
    if (p[idx] == ESC && idx + 1 < q->len) {
      // expectmore(), from where the cleaner saw the last letter and digit.
      ssize_t from = q->off + idx + 2;
      const struct cstate *c = &q->cs;
      if (p[idx + 1] == '[') more = c->lastlet < from;
      if (p[idx + 1] == '#') more = c->seg[c->ns - 1].lastdig < from;
    }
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

// n cleaned bytes have gone on, to standard output or the line editor.
void tabletake(struct outq *q, ssize_t n) {
  if (n <= 0) return;
  q->len -= n;
  q->off += n;
  if (q->len == 0) {
    cleanend(&q->cs);
    q->off = 0;
    q->buf[0] = '\0';
  } else if (q->off > cleanlive(&q->cs, (int)(q->off + q->len))) {
    cleancut(&q->cs, (int)q->off);
  }
}

// -a: the settled bytes go on to the line editor, as far as it takes them.
// It is told whether unsettled bytes follow them, so that a line waits for
// a sequence the table may still turn into a line end.
void drawfrom(struct outq *q, bool ended) {
  for (;;) {
    int s = outsettled(q, ended);
    if (s == 0 && outfull(q)) s = (int)q->len;  // as above: nothing in it is settled
    if (s == 0) break;
    size_t took = drawfeed(q->draw, q->buf + q->off, (size_t)s, q->len > s);
    tabletake(q, (ssize_t)took);
    if (took < (size_t)s) break;
  }
  if (ended && q->len == 0 && !q->drawn) {
    drawend(q->draw);
    q->drawn = true;
  }
}

}  // namespace

bool outpending(const struct outq *q) {
  if (q->len > 0) return true;
  const struct draw *d = q->draw;
  return d && (d->done > d->off || d->len > 0 || d->chlen > 0);
}

bool outdone(const struct outq *q, bool ended) {
  return !outpending(q) && (!ended || !q->draw || q->drawn);
}

int outleft(struct outq *q) {
  if (!q->draw) return (int)q->len;
  drawfrom(q, true);
  return q->draw->done - q->draw->off;
}

int outcount(struct outq *q, bool ended) {
  if (!q->draw) return tablecount(q, ended);
  drawfrom(q, ended);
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
