// How much of the held client output one pass writes to standard output:
// up to and including the first line end, everything when a finished
// sequence the cleaner does not know (or a NUL) comes first, and never the
// head of an escape sequence whose end has not arrived yet.
#include "brenvix.h"

#include <cstring>

namespace {

const char tbufstr[] = {'\033', '\007', '\r', '\n', '\0'};

bool isletter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigitc(unsigned char c) { return c >= '0' && c <= '9'; }
bool islineend(char c) { return c == '\r' || c == '\n'; }

// True when the ESC at buf[0] (len bytes held from it) must wait.
bool held(const char *buf, ssize_t len) { return len < 2 || expectmore(buf, (int)len); }

}  // namespace

size_t mystrcspn(const char *s, const char *charset) { return strcspn(s, charset); }

int expectmore(const char *buf, int len) {
  unsigned char c = (unsigned char)buf[1];
  // After "[" or a digit a letter ends the sequence; after "#" a digit.
  bool csi = c == '[' || isdigitc(c);
  if (!csi && c != '#') return 0;
  for (int i = 2; i < len; i++) {
    unsigned char b = (unsigned char)buf[i];
    if (csi ? isletter(b) : isdigitc(b)) return 0;
  }
  return 1;
}

int pace(const char *tbuf, ssize_t tlen) {
  ssize_t idx = (ssize_t)mystrcspn(tbuf, tbufstr);
  char c = tbuf[idx];
  if (c == '\033' && held(tbuf + idx, tlen - idx)) return (int)idx;
  if (islineend(c)) return (int)(idx + (islineend(tbuf[idx + 1]) ? 2 : 1));

  // Everything goes, but an unfinished sequence at the very end stays
  // held, so that the read that completes it lets the cleaner see it whole.
  for (ssize_t p = tlen - 1; p >= idx; p--)
    if (tbuf[p] == '\033') return held(tbuf + p, tlen - p) ? (int)p : (int)tlen;
  return (int)tlen;
}

void outinit(struct outq *q, char *buf) {
  q->buf = buf;
  q->off = q->len = 0;
  q->clean = 0;
  buf[0] = '\0';
}

size_t outroom(struct outq *q, char **at) {
  // Moving the held bytes costs a copy; it is made only when the space
  // before them is more than the space after them.
  ssize_t after = BUFMAX - 1 - q->off - q->len;
  if (q->off > 0 && q->off > after) {
    memmove(q->buf, q->buf + q->off, (size_t)q->len + 1);
    q->off = 0;
    after = BUFMAX - 1 - q->len;
  }
  *at = q->buf + q->off + q->len;
  return (size_t)after;
}

void outadd(struct outq *q, ssize_t n) {
  char *p = q->buf + q->off;
  q->len += n;
  p[q->len] = '\0';
  q->len = filterfrom(p, (int)q->len, &q->clean);
}

int outcount(const struct outq *q, bool ended) {
  if (q->len == 0) return 0;
  int n = pace(outdata(q), q->len);
  if (n == 0 && (ended || q->len >= BUFMAX - 1)) n = (int)q->len;
  return n;
}

void outtake(struct outq *q, ssize_t n) {
  q->len -= n;
  q->clean = n <= q->clean ? q->clean - (int)n : 0;
  q->off = q->len > 0 ? q->off + n : 0;
  if (q->len == 0) q->buf[0] = '\0';
}
