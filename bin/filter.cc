// The cleaner: removes the screen-control sequences of a fixed table from
// the client's output, in place, and turns attribute reset and next-line
// into CR LF.
//
// The table's meaning is that of repeated searches: the lowest-numbered
// entry that matches anywhere loses its leftmost match, and the search
// starts again over the shortened text, until no entry from 0 to 12
// matches; then every ESC [0m and ESC E becomes CR LF. A deletion can join
// bytes into a new match.
//
// This file gives the same result without rescanning, in one of two ways.
// Order only matters through entry 0 (ESC 7 ESC [1;24r ESC 8), which
// contains entries 1 and 4; no other two matches can overlap. So text that
// cannot hold entry 0 is cleaned in one pass that deletes each match as its
// last byte arrives. Other text keeps the table's order exactly: its bytes
// are linked in their original order, so "leftmost" is the smallest index;
// every match found goes into a heap per entry; and a deletion can only
// create matches that start at one of the last three ESCs before the place
// where it joined two pieces, so only those are tried again.
//
// The relay tells the cleaner how much of the buffer is clean already (the
// bytes it held from earlier reads), and the work starts where a match can
// still begin.
#include "brenvix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char ESC = '\033';
const char BEL = '\007';
enum { NDEL = 13 };

// Fixed-text entries; 4 and 5 have digit runs and are matched by hand.
const char *const lit[NDEL] = {
    "\0337\033[1;24r\0338", "\0338", "\033[2J", "\033[2K", nullptr, nullptr,
    "\033[?6l", "\033[?7l", "\033[?25h", "\033[?25l", "\033[K", "\033[7m", "\007",
};

// Nodes below lo are untouched bytes in place; from lo on they are linked.
int nxt[BUFMAX + 1], prv[BUFMAX + 1];
char alive[BUFMAX + 1];
signed char queued[BUFMAX + 1];
short heap[NDEL][BUFMAX];
int hn[NDEL];
int lo, head;
const char *b;

int nx(int i) {
  if (i >= lo) return nxt[i];
  return i + 1 < lo ? i + 1 : head;
}
int pv(int i) { return i >= lo ? prv[i] : i - 1; }

bool isdig(char c) { return c >= '0' && c <= '9'; }

// A byte that can stand inside a match before its last byte.
bool inner(char c) { return isdig(c) || c == ';' || c == '[' || c == '?' || c == 'r'; }

// ESC [ digits ; digits, then fin. Sets *last to the final byte's node.
bool params(int i, char fin, int *last) {
  i = nx(i);
  if (b[i] != '[') return false;
  for (int part = 0; part < 2; part++) {
    i = nx(i);
    if (!isdig(b[i])) return false;
    while (isdig(b[i])) i = nx(i);
    if (b[i] != (part ? fin : ';')) return false;
  }
  *last = i;
  return true;
}

// The entry whose match starts at node i, or -1. At most one can: the
// patterns that share a first byte part at a fixed later one.
int findmatch(int i, int *last) {
  if (b[i] == BEL) {
    *last = i;
    return 12;
  }
  if (b[i] != ESC) return -1;
  if (params(i, 'r', last)) return 4;
  if (params(i, 'H', last)) return 5;
  for (int x = 0; x < 12; x++) {
    if (!lit[x]) continue;
    const char *p = lit[x];
    int k = i;
    while (p[1] && b[nx(k)] == p[1]) {
      k = nx(k);
      p++;
    }
    if (!p[1]) {
      *last = k;
      return x;
    }
  }
  return -1;
}

void push(int x, int i) {
  if (queued[i] == x) return;
  queued[i] = (signed char)x;
  short *h = heap[x];
  int n = hn[x]++;
  while (n > 0 && h[(n - 1) / 2] > i) {
    h[n] = h[(n - 1) / 2];
    n = (n - 1) / 2;
  }
  h[n] = (short)i;
}

int pop(int x) {
  short *h = heap[x];
  int top = h[0], v = h[--hn[x]], n = hn[x], k = 0;
  for (;;) {
    int c = 2 * k + 1;
    if (c >= n) break;
    if (c + 1 < n && h[c + 1] < h[c]) c++;
    if (h[c] >= v) break;
    h[k] = h[c];
    k = c;
  }
  if (n > 0) h[k] = (short)v;
  queued[top] = -1;
  return top;
}

// Links the untouched bytes [c, lo) into the list.
void extend(int c) {
  for (int k = c; k < lo; k++) {
    nxt[k] = k + 1 < lo ? k + 1 : head;
    prv[k] = k - 1;
    alive[k] = 1;
    queued[k] = -1;
  }
  prv[head] = lo - 1;
  head = c;
  lo = c;
}

// Whether byte y can follow byte x inside a match of entries 0 to 11: a
// deletion that joins x to y can only create a match if it can.
bool follows(char x, char y) {
  // The digit runs of entries 4 and 5.
  if (isdig(x) && (isdig(y) || y == ';' || y == 'r' || y == 'H')) return true;
  if ((x == ';' || x == '[') && isdig(y)) return true;
  for (int e = 0; e < 12; e++)
    for (const char *p = lit[e]; p && p[0] && p[1]; p++)
      if (p[0] == x && p[1] == y) return true;
  return false;
}

// Tries the last three ESCs at or before node a, whose bytes up to a could
// begin a match, and queues what matches there.
void rescan(int a) {
  int found = 0;
  for (int k = a; k >= 0 && found < 3; k = pv(k)) {
    if (b[k] == ESC) {
      found++;
      int last, x = findmatch(k, &last);
      if (x >= 0) {
        if (k < lo) extend(k);
        push(x, k);
      }
    } else if (!inner(b[k])) {
      break;
    }
  }
}

// Where a match that reaches position from could begin.
int windowstart(const char *buf, int from) {
  int start = from, found = 0;
  for (int k = from - 1; k >= 0 && found < 3; k--) {
    if (buf[k] == ESC) {
      start = k;
      found++;
    } else if (!inner(buf[k])) {
      break;
    }
  }
  return start;
}

// Could the save-region-restore triple of entry 0 ever stand in the text?
// Deletions only remove bytes, so only if the text holds it as a
// subsequence.
bool triplepossible(const char *buf, int n) {
  const char *p = buf, *end = buf + n;
  for (const char *t = lit[0]; *t; t++) {
    p = (const char *)memchr(p, *t, (size_t)(end - p));
    if (p == nullptr) return false;
    p++;
  }
  return true;
}

// The length of a match of entries 1 to 11 that ends at s[w - 1], or 0.
int suffixmatch(const char *s, int w) {
  char c = s[w - 1];
  if (c == 'r' || c == 'H') {
    int k = w - 2;
    for (int part = 0; part < 2; part++) {
      int d = k;
      while (k >= 0 && isdig(s[k])) k--;
      if (k == d || k < 0 || s[k] != (part ? '[' : ';')) return 0;
      k--;
    }
    return k >= 0 && s[k] == ESC ? w - k : 0;
  }
  if (c != '8' && c != 'J' && c != 'K' && c != 'l' && c != 'h' && c != 'm') return 0;
  for (int e = 1; e < 12; e++) {
    if (!lit[e]) continue;
    int n = (int)strlen(lit[e]);
    if (lit[e][n - 1] == c && w >= n && memcmp(s + w - n, lit[e], (size_t)n) == 0) return n;
  }
  return 0;
}

// Without entry 0 no two matches can overlap, so every order of deletions
// ends in the same text; deleting each match as soon as its last byte is
// pushed does it in one pass. Returns the new end; *low is the lowest
// position that changed.
int stackclean(char *buf, int from, int nul, int *low) {
  int w = from;
  *low = from;
  for (int r = from; r < nul; r++) {
    char c = buf[r];
    if (c == BEL) continue;
    buf[w++] = c;
    int k = suffixmatch(buf, w);
    if (k) {
      w -= k;
      if (w < *low) *low = w;
    }
  }
  return w;
}

// The text's order of deletions, kept exactly: the lowest entry that
// matches anywhere loses its leftmost match. Returns the new end of the
// text before the NUL at nul; sets lo.
int heapclean(char *buf, int start, int nul) {
  // The searchable text ends at the first NUL; link [start, nul].
  b = buf;
  lo = head = start;
  for (int k = start; k <= nul; k++) {
    nxt[k] = k + 1;
    prv[k] = k - 1;
    alive[k] = 1;
    queued[k] = -1;
  }
  for (int x = 0; x < NDEL; x++) hn[x] = 0;
  for (int k = start; k < nul; k++) {
    int last, x = findmatch(k, &last);
    if (x >= 0) push(x, k);
  }

  int gone = 0;
  for (;;) {
    int x = 0;
    while (x < NDEL && hn[x] == 0) x++;
    if (x == NDEL) break;
    int i = pop(x), last;
    if (!alive[i] || findmatch(i, &last) != x) continue;
    int a = pv(i), after = nx(last);
    for (int k = i;; k = nxt[k]) {
      alive[k] = 0;
      gone++;
      if (k == last) break;
    }
    if (a >= lo)
      nxt[a] = after;
    else
      head = after;
    prv[after] = a;
    if (a >= 0 && follows(b[a], b[after])) rescan(a);
  }

  // Close the gaps.
  int w = lo;
  if (gone) {
    for (int k = head; k != nul; k = nxt[k]) buf[w++] = buf[k];
  } else {
    w = nul;
  }
  return w;
}

// Turns ESC [0m and ESC E into CR LF in the text [.., w) whose first
// changed byte is at first, and puts back what stood from the NUL at nul on.
// Neither form can lie wholly in the bytes before first, which were clean.
int replace(char *buf, int len, int nul, int first, int w, int *clean) {
  int r = first >= 3 ? first - 3 : 0, o = r;
  int end = w;
  while (r < end) {
    if (buf[r] == ESC && r + 1 < end && buf[r + 1] == 'E') {
      buf[o++] = '\r';
      buf[o++] = '\n';
      r += 2;
    } else if (buf[r] == ESC && r + 3 < end && buf[r + 1] == '[' && buf[r + 2] == '0' &&
               buf[r + 3] == 'm') {
      buf[o++] = '\r';
      buf[o++] = '\n';
      r += 4;
    } else {
      buf[o++] = buf[r++];
    }
  }
  memmove(buf + o, buf + nul, (size_t)(len - nul) + 1);
  *clean = o;
  return o + (len - nul);
}

}  // namespace

int filterfrom(char *buf, int len, int *clean) {
  if (len > BUFMAX - 1) {
    fprintf(stderr, "%s: filter: %d bytes exceed the buffer\n", progname, len);
    abort();
  }
  int from = *clean < len ? *clean : len;
  // The searchable text ends at the first NUL; only new bytes are looked at.
  const char *z = (const char *)memchr(buf + from, '\0', (size_t)(len - from));
  int nul = z ? (int)(z - buf) : len;
  int start = windowstart(buf, from);
  if (start == from && !memchr(buf + from, ESC, (size_t)(nul - from)) &&
      !memchr(buf + from, BEL, (size_t)(nul - from))) {
    *clean = nul;
    return len;
  }

  int first, w;
  if (!triplepossible(buf, nul)) {
    w = stackclean(buf, from, nul, &first);
  } else {
    w = heapclean(buf, start, nul);
    first = lo;
  }
  return replace(buf, len, nul, first, w, clean);
}

int filter(char *buf, int len) {
  int clean = 0;
  return filterfrom(buf, len, &clean);
}
