// The cleaner: removes the screen-control sequences of the cleaning table
// (table.cc) from a byte stream and turns attribute reset and next line
// into CR LF, with the table's meaning of repeated searches, in one pass
// from left to right that can stop after any byte and go on when more
// arrive. doc/cleaner.md argues why one pass gives the table's result;
// its parts are named beside the code they justify.
//
// The held text is a stack of segments, one per ESC, each with the state
// of its parse; a match is only ever completed by the last byte of the top
// segment, and goes by truncating the stack. The bottom segment, the
// floor, stands for the settled text: later bytes may change only what
// lies above it.
#include <cstdlib>
#include <cstring>

#include "brenvix/cleaner.h"
#include "filter.h"
#include "line.h"
#include "table.h"

enum { BUFMAX = BRENVIX_CLEANER_MAX + 1 };

// The pass in which a deletion joined a byte to the one before it (part
// 3): none, that of ESC [2J, that of ESC [2K, or any later one.
enum { JOIN_NONE, JOIN_SCREEN, JOIN_LINE, JOIN_LATE };

struct segment {
  short at;         // index of its ESC in the buffer
  short lastdigit;  // index of the last ASCII digit up to its end, or -1
  unsigned char state;   // of the matcher
  unsigned char join;    // the pass that joined its ESC to the byte before
  unsigned char latest;  // the latest pass that joined any of its bytes
  unsigned char savejoin : 2;   // a save cursor holding its region: the
                                // latest pass that joined the two
  unsigned char instring : 1;   // an ESC ] string is open at its end
  unsigned char hasregion : 1;  // a save cursor holding its region
};

struct cleaning {
  struct segment seg[BUFMAX];  // seg[0] is the floor
  short chain[BUFMAX / 2];     // the save cursors whose triple can still form
  short nseg, nchain;
  short lastletter;       // index of the last ASCII letter, or -1
  unsigned char nextjoin;  // the pass that joined the next byte
  bool bareesc;            // the text below the floor ends with a bare ESC
};

namespace {

const char ESC = '\033', BEL = '\007', CAN = '\030', SUB = '\032';
const char plainstop[] = {ESC, BEL, '\0'};
const char stringstop[] = {ESC, BEL, CAN, SUB, '\0'};
const struct matcher &M = cleanmatcher;

bool isdig(unsigned char x) { return x >= '0' && x <= '9'; }
bool islet(unsigned char x) { return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z'); }
unsigned char later(unsigned a, unsigned b) { return (unsigned char)(a > b ? a : b); }

struct segment *top(struct cleaning *c) { return &c->seg[c->nseg - 1]; }

// Segments 1 to j go into the floor: they are settled.
void collapse(struct cleaning *c, int j) {
  if (j > 0) {
    c->seg[0] = c->seg[j];
    memmove(&c->seg[1], &c->seg[j + 1], (size_t)(c->nseg - j - 1) * sizeof c->seg[0]);
    c->nseg = (short)(c->nseg - j);
    c->bareesc = false;
  }
  c->seg[0].state = DEAD;
  c->seg[0].hasregion = 0;
}

// Nothing can be completed in the top segment any more, so nothing below.
void topdead(struct cleaning *c) {
  c->nchain = 0;
  collapse(c, c->nseg - 1);
}

// A deletion after the passes of entries 0 to 3 came next to the save
// cursors still waiting: none of their triples can form (part 2).
void chainends(struct cleaning *c) {
  if (c->nchain == 0) return;
  int e = c->chain[c->nchain - 1];
  if (c->seg[e].hasregion) {
    // The region it holds goes as entry 4 would, late.
    if (e + 1 < c->nseg)
      c->seg[e + 1].join = JOIN_LATE;
    else
      c->nextjoin = JOIN_LATE;
  }
  c->nchain = 0;
  collapse(c, e);
}

// Whether the top segment may still stand between the topmost waiting
// save cursor and its restore: it must vanish in the passes of entries 0
// to 3, or be the save's region right after it.
bool undersave(const struct cleaning *c) {
  int e = c->chain[c->nchain - 1], t = c->nseg - 1, st = c->seg[t].state;
  return M.vanish[st] || (t == e + 1 && !c->seg[e].hasregion && M.region[st]);
}

// Notes the last letter and digit among the settled bytes [from, to).
void marks(struct cleaning *c, const char *b, int from, int to) {
  bool let = false, dig = false;
  for (int k = to - 1; k >= from && !(let && dig); k--) {
    if (!let && islet((unsigned char)b[k])) {
      let = true;
      if (k > c->lastletter) c->lastletter = (short)k;
    }
    if (!dig && isdig((unsigned char)b[k])) {
      dig = true;
      if (k > c->seg[0].lastdigit) c->seg[0].lastdigit = (short)k;
    }
  }
}

// A whole ESC [0m or ESC E becomes CR LF at once (part 5).
int replace(struct cleaning *c, char *b) {
  int w = top(c)->at;
  c->nseg--;
  b[w++] = '\r';
  b[w++] = '\n';
  top(c)->instring = 0;  // the sequence it stands for ended any ESC ] string
  c->bareesc = false;
  c->nextjoin = JOIN_NONE;
  topdead(c);
  return w;
}

// The match that a byte joined in pass `join` completes at the top
// segment (part 1), with the triple's own rules (parts 2 and 3).
int complete(struct cleaning *c, char *b, int m, unsigned join) {
  struct segment *t = top(c), *e = &c->seg[c->nseg - 2];
  int w = t->at;
  unsigned own = JOIN_LATE;  // the deletion's pass
  switch (m) {
    case END_RESTORE:
      if (e->state == M.save && e->hasregion && join != JOIN_LATE && later(e->savejoin, t->join) <= join) {
        // Save, region and restore, all joined no later than the restore.
        c->nextjoin = later(e->join, join);
        c->nseg = (short)(c->nseg - 2);
        c->nchain--;
        return e->at;
      }
      own = join;
      break;
    case END_ERASESCREEN:
    case END_ERASELINE:
      own = later(m == END_ERASESCREEN ? JOIN_SCREEN : JOIN_LINE, later(t->latest, join));
      break;
    case END_REGION:
      if (e->state == M.save && !e->hasregion && c->nchain > 0 && c->chain[c->nchain - 1] == c->nseg - 2) {
        unsigned joined = later(later(e->latest, t->join), later(t->latest, join));
        if (joined != JOIN_LATE) {
          e->hasregion = 1;
          e->savejoin = (unsigned char)joined & 3;
          c->nseg--;
          c->nextjoin = JOIN_NONE;
          return w;
        }
      }
      break;
    case END_REPLACE:
      return replace(c, b);
    default:
      break;
  }
  c->nextjoin = later(t->join, own);
  c->nseg--;
  if (own == JOIN_LATE) chainends(c);
  return w;
}

// A bell goes at a later turn, judged on the text before it (part 4).
void bell(struct cleaning *c) {
  c->nextjoin = JOIN_LATE;
  chainends(c);
}

// A new text; instring: it follows an open ESC ] string; bareesc: a bare
// ESC.
void restart(struct cleaning *c, bool instring, bool bareesc) {
  struct segment &f = c->seg[0];
  f.at = -1;
  f.lastdigit = -1;
  f.state = DEAD;
  f.join = f.latest = f.savejoin = 0;
  f.instring = instring;
  f.hasregion = 0;
  c->nseg = 1;
  c->nchain = 0;
  c->lastletter = -1;
  c->nextjoin = JOIN_NONE;
  c->bareesc = bareesc;
}

// Cleans buf[r, end) onto the held text that ends at w (w <= r) and
// returns its new end; buf[end] is NUL. With nul, a NUL ends the work
// there, and *nul is its index (else -1); without it, a NUL settles what
// came before it.
int run(struct cleaning *c, char *b, int w, int r, int end, int *nul) {
  if (nul) *nul = -1;
  while (r < end) {
    if (c->nseg == 1 && !c->bareesc && b[r] != ESC && b[r] != BEL && b[r] != CAN && b[r] != SUB && b[r]) {
      // Settled text on top: plain bytes settle at once.
      int k = (int)strcspn(b + r, c->seg[0].instring ? stringstop : plainstop);
      if (k > end - r) k = end - r;
      if (k > 0) {
        if (w != r) memmove(b + w, b + r, (size_t)k);
        marks(c, b, w, w + k);
        w += k;
        r += k;
        c->nextjoin = JOIN_NONE;
        if (r >= end) break;
      }
    }
    unsigned char x = (unsigned char)b[r++];
    unsigned join = c->nextjoin;
    c->nextjoin = JOIN_NONE;
    struct segment *t = top(c);
    if (x == ESC) {
      struct segment &s = c->seg[c->nseg++];
      s.at = (short)w;
      s.lastdigit = t->lastdigit;
      s.state = AFTERESC;
      s.join = (unsigned char)join;
      s.latest = s.savejoin = 0;
      s.instring = s.hasregion = 0;
      b[w++] = ESC;
      continue;
    }
    if (x == BEL) {
      if (c->nseg == 1 && t->instring) {
        t->instring = 0;  // the end of an ESC ] string
        b[w++] = BEL;
      } else {
        // The bells that follow go too (buf[end] is NUL, which stops the
        // search).
        if (r < end && b[r] == BEL) {
          size_t k = strspn(b + r, "\007");
          r += k < (size_t)(end - r) ? (int)k : end - r;
        }
        bell(c);
      }
      continue;
    }
    if (x == '\0' && nul) {
      *nul = r - 1;
      break;
    }
    if (c->nseg == 1) {
      if (c->bareesc && x == ']') t->instring = 1;
      if (x == CAN || x == SUB) t->instring = 0;
      c->bareesc = false;
      b[w++] = (char)x;
      marks(c, b, w - 1, w);
      continue;
    }
    int m = M.next[t->state][M.cls[x]];
    if (m < 0) {
      w = complete(c, b, m, join);
      continue;
    }
    if (t->state == AFTERESC && x == ']') t->instring = 1;
    t->state = (unsigned char)m;
    t->latest = later(t->latest, join);
    if (isdig(x)) t->lastdigit = (short)w;
    if (islet(x) && w > c->lastletter) c->lastletter = (short)w;
    b[w++] = (char)x;
    if (m > 0 && M.digloop[m]) {
      // The rest of a run of parameter digits changes nothing else; a long
      // one is left to strspn (buf[end] is NUL, which stops it).
      int k = r;
      while (k < end && k - r < 8 && isdig((unsigned char)b[k])) k++;
      if (k - r == 8) {
        size_t more = strspn(b + k, "0123456789");
        k += more < (size_t)(end - k) ? (int)more : end - k;
      }
      if (k > r) {
        if (w != r) memmove(b + w, b + r, (size_t)(k - r));
        w += k - r;
        r = k;
        t->lastdigit = (short)(w - 1);
      }
    }
    if (m == DEAD || (m == M.save && join == JOIN_LATE)) {
      topdead(c);
    } else if (m == M.save) {
      c->chain[c->nchain++] = (short)(c->nseg - 1);
    } else if (c->nchain > 0 && !undersave(c)) {
      chainends(c);
    }
  }
  return w;
}

// The held bytes moved down by `by`.
void shiftdown(struct cleaning *c, int by) {
  auto sh = [by](short &v) { v = (short)(v - by < 0 ? -1 : v - by); };
  for (int i = 0; i < c->nseg; i++) {
    sh(c->seg[i].at);
    sh(c->seg[i].lastdigit);
  }
  sh(c->lastletter);
}

// The bytes before base were taken although not settled.
void cutbelow(struct cleaning *c, int base) {
  int j = c->nchain > 0 ? c->chain[c->nchain - 1] : 0;
  for (int i = j + 1; i < c->nseg && c->seg[i].at < base; i++) j = i;
  c->nchain = 0;
  collapse(c, j);
}

// Everything held was taken: a new text begins after it.
void emptied(struct cleaning *c) {
  // What the next byte follows: an open ESC ] string, or a bare ESC.
  const struct segment &t = c->seg[c->nseg - 1];
  bool esc = c->nseg > 1 ? t.state == AFTERESC : c->bareesc;
  restart(c, t.instring, esc);
}

// Where the bytes that may still change begin, the text ending at w.
int livefrom(const struct cleaning *c, int w) { return c->nseg > 1 ? c->seg[1].at : w; }

}  // namespace

struct brenvix_cleaner {
  struct cleaning cs;
  unsigned flags;
  bool ended;    // brenvix_cleaner_end(): all is settled, nothing more comes
  bool stopped;  // BRENVIX_NULSTOP: a NUL came; from it on bytes pass as they are
  // The held text is buf[off, off + len), a NUL behind it; taken bytes
  // leave by advancing off, and the rest moves to the front only when the
  // room is wanted.
  size_t off, len;
  char buf[BUFMAX];
};

namespace {

void start(brenvix_cleaner *c) {
  restart(&c->cs, false, false);
  c->ended = c->stopped = false;
  c->off = c->len = 0;
  c->buf[0] = '\0';
}

size_t settledof(const brenvix_cleaner *c) {
  if (c->ended) return c->len;
  long n = (long)livefrom(&c->cs, (int)(c->off + c->len)) - (long)c->off;
  return n < 0 ? 0 : (size_t)n;
}

// n bytes were put behind the held text: clean them in.
void cleanin(brenvix_cleaner *c, size_t n) {
  char *b = c->buf;
  int w = (int)(c->off + c->len), end = w + (int)n;
  b[end] = '\0';
  int r = w;
  if (!c->stopped) {
    int nul;
    w = run(&c->cs, b, w, r, end, c->flags & BRENVIX_NULSTOP ? &nul : nullptr);
    if (c->flags & BRENVIX_NULSTOP && nul >= 0) {
      // Nothing before the NUL can change any more, nor is anything after
      // it cleaned.
      topdead(&c->cs);
      c->stopped = true;
      r = nul;
    } else {
      r = end;
    }
  }
  if (r < end) {
    memmove(b + w, b + r, (size_t)(end - r));
    marks(&c->cs, b, w, w + (end - r));
    w += end - r;
  }
  b[w] = '\0';
  c->len = (size_t)w - c->off;
}

}  // namespace

int filter(char *buf, int len) {
  if (len < 0 || len > BRENVIX_CLEANER_MAX) return -1;
  struct cleaning c;
  restart(&c, false, false);
  int nul;
  int w = run(&c, buf, 0, 0, len, &nul);
  // The bytes from the first NUL on are not looked at.
  int at = nul >= 0 ? nul : len;
  memmove(buf + w, buf + at, (size_t)(len - at) + 1);
  return w + (len - at);
}

int brenvix_cleaner_open(brenvix_cleaner **cp, unsigned flags) {
  if (cp == nullptr) return BRENVIX_ENULL;
  *cp = nullptr;
  if (flags & ~(unsigned)BRENVIX_NULSTOP) return BRENVIX_EFLAGS;
  brenvix_cleaner *c = (brenvix_cleaner *)malloc(sizeof *c);
  if (c == nullptr) return BRENVIX_ENOMEM;
  c->flags = flags;
  start(c);
  *cp = c;
  return BRENVIX_OK;
}

void brenvix_cleaner_close(brenvix_cleaner *c) { free(c); }

int brenvix_cleaner_reset(brenvix_cleaner *c) {
  if (c == nullptr) return BRENVIX_ENULL;
  start(c);
  return BRENVIX_OK;
}

int brenvix_cleaner_space(brenvix_cleaner *c, char **at, size_t *room) {
  if (c == nullptr || at == nullptr || room == nullptr) return BRENVIX_ENULL;
  if (c->ended) return BRENVIX_EENDED;
  // Moving the held bytes costs a copy; it is made only when the space
  // before them is more than the space after them.
  size_t after = BRENVIX_CLEANER_MAX - c->off - c->len;
  if (c->off > 0 && c->off > after) {
    memmove(c->buf, c->buf + c->off, c->len + 1);
    shiftdown(&c->cs, (int)c->off);
    c->off = 0;
    after = BRENVIX_CLEANER_MAX - c->len;
  }
  *at = c->buf + c->off + c->len;
  *room = after;
  return BRENVIX_OK;
}

int brenvix_cleaner_commit(brenvix_cleaner *c, size_t n) {
  if (c == nullptr) return BRENVIX_ENULL;
  if (c->ended) return BRENVIX_EENDED;
  if (n > BRENVIX_CLEANER_MAX - c->off - c->len) return BRENVIX_ERANGE;
  if (n > 0) cleanin(c, n);
  return BRENVIX_OK;
}

int brenvix_cleaner_feed(brenvix_cleaner *c, const void *data, size_t n, size_t *taken) {
  if (c == nullptr || taken == nullptr || (data == nullptr && n > 0)) return BRENVIX_ENULL;
  *taken = 0;
  if (c->ended) return BRENVIX_EENDED;
  const char *p = (const char *)data;
  while (*taken < n) {
    char *at;
    size_t room;
    brenvix_cleaner_space(c, &at, &room);
    if (room == 0) break;
    if (room > n - *taken) room = n - *taken;
    memcpy(at, p + *taken, room);
    cleanin(c, room);
    *taken += room;
  }
  return BRENVIX_OK;
}

int brenvix_cleaner_peek(const brenvix_cleaner *c, const char **data, size_t *held,
                         size_t *settled) {
  if (c == nullptr) return BRENVIX_ENULL;
  if (data) *data = c->buf + c->off;
  if (held) *held = c->len;
  if (settled) *settled = settledof(c);
  return BRENVIX_OK;
}

int brenvix_cleaner_line(const brenvix_cleaner *c, size_t *n) {
  if (c == nullptr || n == nullptr) return BRENVIX_ENULL;
  const struct cleaning &s = c->cs;
  long off = (long)c->off;
  *n = linecount(c->buf + c->off, c->len, settledof(c), c->len >= BRENVIX_CLEANER_MAX, c->ended,
                 s.lastletter - off, s.seg[s.nseg - 1].lastdigit - off);
  return BRENVIX_OK;
}

int brenvix_cleaner_take(brenvix_cleaner *c, size_t n) {
  if (c == nullptr) return BRENVIX_ENULL;
  if (n > c->len) return BRENVIX_ERANGE;
  if (n == 0) return BRENVIX_OK;
  c->len -= n;
  c->off += n;
  if (c->len == 0) {
    emptied(&c->cs);
    c->off = 0;
    c->buf[0] = '\0';
  } else if ((long)c->off > livefrom(&c->cs, (int)(c->off + c->len))) {
    cutbelow(&c->cs, (int)c->off);
  }
  return BRENVIX_OK;
}

int brenvix_cleaner_end(brenvix_cleaner *c) {
  if (c == nullptr) return BRENVIX_ENULL;
  c->ended = true;
  return BRENVIX_OK;
}
