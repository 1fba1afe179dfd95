// The cleaner: removes the screen-control sequences of a fixed table from
// the client's output, in place, and turns attribute reset and next-line
// into CR LF.
//
// The table's meaning is that of repeated searches: the lowest-numbered
// entry that matches anywhere loses its leftmost match, and the search
// starts again over the shortened text, until no entry from 0 to 12
// matches; then every ESC [0m and ESC E becomes CR LF. A deletion can join
// bytes into a new match. A BEL that ends an ESC ] string (ESC ] and then
// bytes other than ESC, BEL, CAN and SUB) is that string's end, not a bell,
// and stays.
//
// This file gives the same result in one pass from left to right, which
// can stop after any byte and go on when more arrive. Why that works is
// argued in five parts, each beside the code it justifies: that matches
// go as soon as they are whole (complete), the triple (chaindeath), the
// passes of entries 0 to 3 (the classes), the bell (bell) and the
// replacements (replace).
//
// The pass keeps the held text as a stack of segments, one per ESC (the
// ESC and the bytes up to the next one), each with the state of its parse
// against the table; a match is only ever completed by the last byte of
// the top segment, and is removed by truncating the stack. A region right
// after a save cursor is taken out of the text at once, as the table would
// in the end, but remembered with the save (rec), so that a restore that
// follows with the right classes still takes the save: the held text is
// therefore always the cleaning of everything so far. What a later byte
// can still change starts at the first segment above the floor (the
// settled text): below it nothing can be completed any more, a save cursor
// being kept above the floor only while its triple can still form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brenvix/cleaner.h"
#include "filter.h"
#include "line.h"
#include "table.h"

enum { BUFMAX = BRENVIX_CLEANER_MAX + 1 };

// The table. Every row but the bell's begins with ESC and, but for the
// first, holds no other ESC; a row's matches are deleted, or replaced by
// CR LF where repl is set, deletions first.
const struct cleanrow cleantable[] = {
    {"\0337\033\\[1;24r\0338", false},  // save, region 1 to 24, restore
    {"\0338", false},                   // restore cursor
    {"\033\\[2J", false},               // erase screen
    {"\033\\[2K", false},               // erase line
    {"\033\\[[0-9]+;[0-9]+r", false},   // scrolling region
    {"\033\\[[0-9]+;[0-9]+H", false},   // cursor position
    {"\033\\[\\?6l", false},            // origin mode off
    {"\033\\[\\?7l", false},            // wrap off
    {"\033\\[\\?25h", false},           // show the cursor
    {"\033\\[\\?25l", false},           // hide the cursor
    {"\033\\[K", false},                // erase to the line's end
    {"\033\\[7m", false},               // reverse video
    {"\007", false},                    // bell
    {"\033\\[0m", true},                // attributes off
    {"\033E", true},                    // next line
};
const int ncleanrows = sizeof cleantable / sizeof cleantable[0];

// The matcher's automaton (built below from the table's rows).
enum { STATES = 64, CLASSES = 32 };
struct matcher {
  signed char next[STATES][CLASSES];  // the next state, or what completes
  unsigned char cls[256];             // each byte's class
  bool vanish[STATES];  // the state may still become ESC [2J or ESC [2K
  bool region[STATES];  // ... or the triple's region
  bool digloop[STATES]; // a digit leads back to the state itself
  int save;             // the state after the save cursor's 7
};

// The held text is a stack of segments, one per ESC; seg[0], the floor,
// stands for the settled text: from the first segment above it on, later
// bytes may still change the text.
struct cseg {
  short at;       // index of its ESC in the buffer
  short lastdig;  // index of the last ASCII digit up to its end, or -1
  unsigned char st, below, maxcl;
  unsigned char cr : 2, osc : 1, rec : 1;
};
struct cstate {
  struct cseg seg[BUFMAX];
  short chain[BUFMAX / 2];  // the save cursors whose triple can still form
  short ns, nchain;
  short lastlet;       // index of the last ASCII letter, or -1
  unsigned char next;  // class of the next byte
  bool pend;           // the text before the floor ends with a bare ESC
  const struct matcher *m;
};

namespace {

const char ESC = '\033', BEL = '\007', CAN = '\030', SUB = '\032';
const char plainstop[] = {ESC, BEL, '\0'};
const char oscstop[] = {ESC, BEL, CAN, SUB, '\0'};

// While entries 0 to 3 act, they act in passes: first the triples and
// restores already whole, then ESC [2J leftmost first, then ESC [2K
// leftmost first, each deletion followed at once by what it brings
// about. Within a pass, what joins the save and the region comes before
// what completes the restore to their right. So a triple forms exactly
// when its restore became whole next to the region in a pass no earlier
// than the passes that joined the rest of it. Each byte carries the pass
// (class) of the deletion that joined it to the byte before it: C0 none,
// C2, C3, or CL for anything later; a deletion's own pass is the highest
// class among its match's bytes, but never earlier than its entry's.
enum { C0, C2, C3, CL };

// What the byte after a segment's state completes.
enum { M_R8 = -1, M_J = -2, M_K = -3, M_RG = -4, M_DEL = -5, M_REP = -6 };

bool isdig(unsigned char x) { return x >= '0' && x <= '9'; }
bool islet(unsigned char x) { return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z'); }
unsigned char maxc(unsigned a, unsigned b) { return (unsigned char)(a > b ? a : b); }

// The matcher, built from the table's rows on first use: a deterministic
// automaton over what stands after a segment's ESC.
//
// A row is read as atoms: a byte (\x for x), or [a-b], each once or, with
// +, one or more times. The triple's row is read as three segments, the
// save, the region and the restore; every other row but the bell's is one.
// A state is the set of places in the segments the bytes so far can still
// be at; the automaton's states are those sets reached from the start.
//
// The construction relies on what the argument of cleanrun() needs of the
// table, and checks it: every row but the bell's begins with ESC, and only
// the first holds other ESCs; no segment's text is a prefix of another's
// (a state that completes one completes only such as end together: the
// restore with the row of its own text, the region with the row that
// matches it too); the rows between the restore's row and the region's are
// the two that act in passes of their own (classes C2 and C3).
enum { DEAD, S0 };            // no row can be completed any more; nothing yet
enum { SEGS = 24, ATOMS = 16 };
enum { R_SAVE = 1, R_REGION, R_RESTORE, R_PASS2, R_PASS3, R_DEL, R_REPL };

struct atom {
  unsigned char lo, hi;
  bool star;  // none or more; a + reads as the atom and then its star
};
struct segpat {
  struct atom a[ATOMS];
  int n;
  unsigned char role;
  int row;
};
struct items {
  unsigned long long w[SEGS * (ATOMS + 1) / 64 + 1];
};

[[noreturn]] void badtable(const char *why) {
  fprintf(stderr, "libbrenvix: the cleaning table %s\n", why);
  abort();
}

// Reads the rows into segment patterns.
int readrows(struct segpat *p, int *restorerow, int *regionrow) {
  int np = 0, triple = -1;
  *restorerow = *regionrow = -1;
  for (int r = 0; r < ncleanrows; r++) {
    const char *re = cleantable[r].re;
    if (strcmp(re, "\007") == 0) continue;  // the bell, a byte of its own
    if (*re != ESC) badtable("has a row that does not begin with ESC");
    int first = np;
    while (*re) {
      if (*re == ESC) {
        if (np == SEGS) badtable("has too many rows");
        p[np] = {};
        p[np].row = r;
        np++;
        re++;
        continue;
      }
      struct segpat &s = p[np - 1];
      if (s.n + 2 > ATOMS) badtable("has a row too long");
      struct atom a = {0, 0, false};
      if (*re == '\\' && re[1]) {
        a.lo = a.hi = (unsigned char)re[1];
        re += 2;
      } else if (*re == '[' && re[1] && re[2] == '-' && re[3] && re[4] == ']') {
        a.lo = (unsigned char)re[1];
        a.hi = (unsigned char)re[3];
        re += 5;
      } else if (strchr("[]().*+?{}|^$", *re)) {
        badtable("has a row this matcher cannot read");
      } else {
        a.lo = a.hi = (unsigned char)*re++;
      }
      s.a[s.n++] = a;
      if (*re == '+') {
        a.star = true;
        s.a[s.n++] = a;
        re++;
        if (*re == '\0' || *re == ESC) badtable("has a row that ends in a repeat");
      }
    }
    if (np - first == 3 && triple < 0 && r == 0) {
      triple = r;
      p[first].role = R_SAVE;
      p[first + 1].role = R_REGION;
      p[first + 2].role = R_RESTORE;
    } else if (np - first != 1) {
      badtable("has an ESC inside a row other than the first");
    } else {
      p[first].role = cleantable[r].repl ? R_REPL : R_DEL;
    }
  }
  if (triple < 0) badtable("does not begin with the save, region and restore triple");
  // The rows that end as the restore and as the region do.
  const struct segpat *reg = nullptr, *res = nullptr;
  for (int i = 0; i < np; i++) {
    if (p[i].role == R_REGION) reg = &p[i];
    if (p[i].role == R_RESTORE) res = &p[i];
  }
  for (int i = 0; i < np; i++) {
    if (p[i].row == triple) continue;
    bool same = p[i].n == res->n && memcmp(p[i].a, res->a, sizeof(struct atom) * (size_t)res->n) == 0;
    if (same && *restorerow < 0) *restorerow = p[i].row;
    // The region's text matches this row's pattern: every byte of it falls
    // in the atom at its place (the rows here are of fixed shape).
    bool matches = true;
    int k = 0;
    for (int j = 0; j < reg->n && matches; j++) {
      const struct atom &a = reg->a[j];
      while (k < p[i].n && p[i].a[k].star && !(a.lo >= p[i].a[k].lo && a.hi <= p[i].a[k].hi)) k++;
      if (k >= p[i].n || a.lo < p[i].a[k].lo || a.hi > p[i].a[k].hi) matches = false;
      else if (!p[i].a[k].star) k++;
    }
    while (matches && k < p[i].n && p[i].a[k].star) k++;
    if (matches && k == p[i].n && *regionrow < 0) *regionrow = p[i].row;
  }
  if (*restorerow < 0 || *regionrow < 0 || *regionrow - *restorerow != 3)
    badtable("does not have two rows between the restore's and the region's");
  for (int i = 0; i < np; i++)
    if (p[i].row > *restorerow && p[i].row < *regionrow) p[i].role = p[i].row == *restorerow + 1 ? R_PASS2 : R_PASS3;
  return np;
}

// Adds place (i, k) and, across stars, the places after it.
void add(struct items *s, const struct segpat *p, int i, int k) {
  for (;;) {
    int bit = i * (ATOMS + 1) + k;
    s->w[bit / 64] |= 1ULL << (bit % 64);
    if (k >= p[i].n || !p[i].a[k].star) return;
    k++;
  }
}

bool has(const struct items *s, int i, int k) {
  int bit = i * (ATOMS + 1) + k;
  return s->w[bit / 64] >> (bit % 64) & 1;
}

void build(struct matcher *m) {
  struct segpat p[SEGS];
  int restorerow, regionrow;
  int np = readrows(p, &restorerow, &regionrow);
  struct items set[STATES];
  signed char col[256][STATES] = {};  // DEAD leads to DEAD
  memset(set, 0, sizeof set);
  int ns = 2;
  for (int i = 0; i < np; i++) add(&set[S0], p, i, 0);
  m->save = -1;
  for (int st = 1; st < ns; st++) {
    for (int x = 0; x < 256; x++) {
      struct items to = {};
      unsigned roles = 0;
      bool open = false;
      for (int i = 0; i < np; i++)
        for (int k = 0; k < p[i].n; k++) {
          const struct atom &a = p[i].a[k];
          if (!has(&set[st], i, k) || x < a.lo || x > a.hi) continue;
          add(&to, p, i, a.star ? k : k + 1);
          if (a.star || k + 1 < p[i].n) open = true;
          if (!a.star && k + 1 == p[i].n) roles |= 1u << p[i].role;
        }
      // A star at the end would keep a completed row open.
      int c;
      if (roles == 0) {
        c = DEAD;
        for (int k = 0; k < ns && open; k++)
          if (memcmp(&set[k], &to, sizeof to) == 0) c = k;
        if (open && c == DEAD) {
          if (ns == STATES) badtable("needs too many states");
          set[ns] = to;
          c = ns++;
        }
      } else if (open) {
        badtable("has a row whose text begins another's");
      } else if (roles == 1u << R_SAVE) {
        if (m->save < 0) {
          if (ns == STATES) badtable("needs too many states");
          set[ns] = {};
          m->save = ns++;
        }
        c = m->save;
      } else if (roles & (1u << R_RESTORE)) {
        c = M_R8;
      } else if (roles & (1u << R_REGION)) {
        c = M_RG;
      } else if (roles == 1u << R_PASS2) {
        c = M_J;
      } else if (roles == 1u << R_PASS3) {
        c = M_K;
      } else if (roles == 1u << R_DEL) {
        c = M_DEL;
      } else if (roles == 1u << R_REPL) {
        c = M_REP;
      } else {
        badtable("has two rows that end together");
      }
      col[x][st] = (signed char)c;
    }
  }
  if (m->save < 0) badtable("has no save cursor");
  // Bytes that every state treats alike share a class.
  int nc = 0;
  unsigned char first[CLASSES];
  for (int x = 0; x < 256; x++) {
    int c = 0;
    while (c < nc && memcmp(col[first[c]], col[x], (size_t)ns) != 0) c++;
    if (c == nc) {
      if (nc == CLASSES) badtable("needs too many classes of bytes");
      first[nc++] = (unsigned char)x;
    }
    m->cls[x] = (unsigned char)c;
  }
  for (int st = 0; st < STATES; st++)
    for (int c = 0; c < CLASSES; c++) m->next[st][c] = (signed char)(st < ns && c < nc ? col[first[c]][st] : 0);
  for (int st = 0; st < ns; st++) {
    m->vanish[st] = m->region[st] = false;
    for (int i = 0; i < np; i++)
      for (int k = 0; k < p[i].n; k++) {
        if (!has(&set[st], i, k)) continue;
        if (p[i].role == R_PASS2 || p[i].role == R_PASS3) m->vanish[st] = true;
        if (p[i].role == R_REGION) m->region[st] = true;
      }
    m->digloop[st] = st != DEAD;
    for (int x = '0'; x <= '9'; x++)
      if (m->next[st][m->cls[x]] != st) m->digloop[st] = false;
  }
}

const struct matcher *automaton() {
  static const struct matcher m = [] {
    struct matcher t;
    build(&t);
    return t;
  }();
  return &m;
}

// Segments that can still vanish in the passes of entries 0 to 3 (as
// ESC [2J or ESC [2K), and those that can still become the region.
bool vanishes(const struct cstate *c, int st) { return c->m->vanish[st]; }
bool regionpart(const struct cstate *c, int st) { return c->m->region[st]; }

struct cseg *top(struct cstate *c) { return &c->seg[c->ns - 1]; }

// Segments 1 to j go into the floor: they are settled.
void collapse(struct cstate *c, int j) {
  if (j > 0) {
    c->seg[0] = c->seg[j];
    memmove(&c->seg[1], &c->seg[j + 1], (size_t)(c->ns - j - 1) * sizeof c->seg[0]);
    c->ns = (short)(c->ns - j);
    c->pend = 0;
  }
  c->seg[0].st = DEAD;
  c->seg[0].rec = 0;
}

// Nothing can be completed in the top segment any more, so nothing below.
void topdead(struct cstate *c) {
  c->nchain = 0;
  collapse(c, c->ns - 1);
}

// Entry 0 (save ESC 7, region ESC [1;24r, restore ESC 8) overlaps
// entries 1 and 4 and goes first: the triple takes the save cursor with
// it, a region and a restore going alone leave it. A triple only forms
// while no entry above 3 has acted. Such a later turn comes when none of
// entries 0 to 3 matches anywhere, so no restore is whole; what it brings
// about lies around the one place where it joined two bytes, on one side
// of any whole region's end (no match but the triple reaches across a
// whole region, save or restore); and a whole region goes at the first
// turn of entry 4 that finds it leftmost. So one such turn cannot make
// the restore whole and join it to a region that is still there.
//
// So a deletion after the passes of entries 0 to 3 that came next to the
// save cursors still waiting ends them: none of their triples can form.
void chaindeath(struct cstate *c) {
  if (c->nchain == 0) return;
  int e = c->chain[c->nchain - 1];
  if (c->seg[e].rec) {
    // The region it holds goes as entry 4 would, late.
    if (e + 1 < c->ns)
      c->seg[e + 1].below = CL;
    else
      c->next = CL;
  }
  c->nchain = 0;
  collapse(c, e);
}

// Whether the top segment still fits below the topmost waiting save cursor
// e: what stands between them must vanish in the passes of entries 0 to 3,
// apart from the region itself right after the save.
bool fits(const struct cstate *c) {
  int e = c->chain[c->nchain - 1], t = c->ns - 1, st = c->seg[t].st;
  return vanishes(c, st) || (t == e + 1 && !c->seg[e].rec && regionpart(c, st));
}

// Notes the last letter and digit among the settled bytes [from, to).
void marks(struct cstate *c, const char *b, int from, int to) {
  bool let = false, dig = false;
  for (int k = to - 1; k >= from && !(let && dig); k--) {
    if (!let && islet((unsigned char)b[k])) {
      let = true;
      if (k > c->lastlet) c->lastlet = (short)k;
    }
    if (!dig && isdig((unsigned char)b[k])) {
      dig = true;
      if (k > c->seg[0].lastdig) c->seg[0].lastdig = (short)k;
    }
  }
}

// A whole ESC [0m or ESC E can be part of no deletion, so it becomes
// CR LF at once; it still ends an ESC ] string before it, as its ESC did.
//
int replace(struct cstate *c, char *b) {
  int w = top(c)->at;
  c->ns--;
  b[w++] = '\r';
  b[w++] = '\n';
  top(c)->osc = 0;  // the sequence it stands for ended any ESC ] string
  c->pend = 0;
  c->next = C0;
  topdead(c);
  return w;
}

// Apart from entry 0, no two matches overlap. Every match begins with
// ESC and holds no other ESC, and no entry's text after the ESC is a
// prefix of another's: each ends in a letter, or is the lone 8 of ESC 8,
// and before its end stand only "[", "?", ";" and digits. Two matches
// that overlap thus begin at the same ESC and are the same one. Deleting
// one of two disjoint matches leaves the other whole, so without entry 0
// every order of deletions ends in the same text, and deleting each
// match as soon as its last byte arrives is one such order.
//
// The match that byte x (class cl) completes at the top segment.
int complete(struct cstate *c, char *b, int m, unsigned cl) {
  struct cseg *t = top(c), *e = &c->seg[c->ns - 2];
  int w = t->at;
  unsigned pc = CL;  // the pass of the deletion
  switch (m) {
    case M_R8:
      if (e->st == c->m->save && e->rec && cl != CL && maxc(e->cr, t->below) <= cl) {
        // Save, region and restore, all joined no later than the restore.
        c->next = maxc(e->below, cl);
        c->ns = (short)(c->ns - 2);
        c->nchain--;
        return e->at;
      }
      pc = cl;
      break;
    case M_J:
    case M_K:
      pc = maxc(m == M_J ? C2 : C3, maxc(t->maxcl, cl));
      break;
    case M_RG:
      if (e->st == c->m->save && !e->rec && c->nchain > 0 && c->chain[c->nchain - 1] == c->ns - 2) {
        unsigned cr = maxc(maxc(e->maxcl, t->below), maxc(t->maxcl, cl));
        if (cr != CL) {
          e->rec = 1;
          e->cr = (unsigned char)cr & 3;
          c->ns--;
          c->next = C0;
          return w;
        }
      }
      break;
    case M_REP:
      return replace(c, b);
    default:
      break;
  }
  c->next = maxc(t->below, pc);
  c->ns--;
  if (pc == CL) chaindeath(c);
  return w;
}

// A bell goes at a later turn, judged on the text before it. Nothing
// after the bell reaches across it, so that text is final when the bell
// arrives, and the bell is judged then; whatever its deletion joins is
// joined late (CL).
void bell(struct cstate *c) {
  c->next = CL;
  chaindeath(c);
}

void cleaninit(struct cstate *c, bool osc, bool pend) {
  c->m = automaton();
  struct cseg &f = c->seg[0];
  f.at = -1;
  f.lastdig = -1;
  f.st = DEAD;
  f.below = f.maxcl = f.cr = 0;
  f.osc = osc;
  f.rec = 0;
  c->ns = 1;
  c->nchain = 0;
  c->lastlet = -1;
  c->next = C0;
  c->pend = pend;
}

// Cleans buf[r, end) onto the held text that ends at w (w <= r) and
// returns its new end; buf[end] is NUL. With nul, a NUL ends the work
// there, and *nul is its index (else -1); without it, a NUL settles what
// came before it.
int cleanrun(struct cstate *c, char *b, int w, int r, int end, int *nul) {
  if (nul) *nul = -1;
  while (r < end) {
    if (c->ns == 1 && !c->pend && b[r] != ESC && b[r] != BEL && b[r] != CAN && b[r] != SUB && b[r]) {
      // Settled text on top: plain bytes settle at once.
      int k = (int)strcspn(b + r, c->seg[0].osc ? oscstop : plainstop);
      if (k > end - r) k = end - r;
      if (k > 0) {
        if (w != r) memmove(b + w, b + r, (size_t)k);
        marks(c, b, w, w + k);
        w += k;
        r += k;
        c->next = C0;
        if (r >= end) break;
      }
    }
    unsigned char x = (unsigned char)b[r++];
    unsigned cl = c->next;
    c->next = C0;
    struct cseg *t = top(c);
    if (x == ESC) {
      struct cseg &s = c->seg[c->ns++];
      s.at = (short)w;
      s.lastdig = t->lastdig;
      s.st = S0;
      s.below = (unsigned char)cl;
      s.maxcl = s.cr = 0;
      s.osc = s.rec = 0;
      b[w++] = ESC;
      continue;
    }
    if (x == BEL) {
      if (c->ns == 1 && t->osc) {
        t->osc = 0;  // the end of an ESC ] string
        b[w++] = BEL;
      } else {
        while (r < end && b[r] == BEL) r++;  // the bells that follow go too
        bell(c);
      }
      continue;
    }
    if (x == '\0' && nul) {
      *nul = r - 1;
      break;
    }
    if (c->ns == 1) {
      if (c->pend && x == ']') t->osc = 1;
      if (x == CAN || x == SUB) t->osc = 0;
      c->pend = 0;
      b[w++] = (char)x;
      marks(c, b, w - 1, w);
      continue;
    }
    int m = c->m->next[t->st][c->m->cls[x]];
    if (m < 0) {
      w = complete(c, b, m, cl);
      continue;
    }
    if (t->st == S0 && x == ']') t->osc = 1;
    t->st = (unsigned char)m;
    t->maxcl = maxc(t->maxcl, cl);
    if (isdig(x)) t->lastdig = (short)w;
    if (islet(x) && w > c->lastlet) c->lastlet = (short)w;
    b[w++] = (char)x;
    if (m > 0 && c->m->digloop[m]) {
      // The rest of a run of parameter digits changes nothing else.
      int k = r;
      while (k < end && isdig((unsigned char)b[k])) k++;
      if (k > r) {
        if (w != r) memmove(b + w, b + r, (size_t)(k - r));
        w += k - r;
        r = k;
        t->lastdig = (short)(w - 1);
      }
    }
    if (m == DEAD || (m == c->m->save && cl == CL)) {
      topdead(c);
    } else if (m == c->m->save) {
      c->chain[c->nchain++] = (short)(c->ns - 1);
    } else if (c->nchain > 0 && !fits(c)) {
      chaindeath(c);
    }
  }
  return w;
}

// The held bytes moved down by `by`.
void cleanshift(struct cstate *c, int by) {
  auto sh = [by](short &v) { v = (short)(v - by < 0 ? -1 : v - by); };
  for (int i = 0; i < c->ns; i++) {
    sh(c->seg[i].at);
    sh(c->seg[i].lastdig);
  }
  sh(c->lastlet);
}

// The bytes before base were taken although not settled.
void cleancut(struct cstate *c, int base) {
  int j = c->nchain > 0 ? c->chain[c->nchain - 1] : 0;
  for (int i = j + 1; i < c->ns && c->seg[i].at < base; i++) j = i;
  c->nchain = 0;
  collapse(c, j);
}

// Everything held was taken: start again after it.
void cleanend(struct cstate *c) {
  // What the next byte follows: an open ESC ] string, or a bare ESC.
  const struct cseg &t = c->seg[c->ns - 1];
  bool esc = c->ns > 1 ? t.st == S0 : c->pend;
  cleaninit(c, t.osc, esc);
}

// Where the bytes that may still change begin, the text ending at w.
int cleanlive(const struct cstate *c, int w) { return c->ns > 1 ? c->seg[1].at : w; }

}  // namespace

struct brenvix_cleaner {
  struct cstate cs;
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
  cleaninit(&c->cs, false, false);
  c->ended = c->stopped = false;
  c->off = c->len = 0;
  c->buf[0] = '\0';
}

size_t settledof(const brenvix_cleaner *c) {
  if (c->ended) return c->len;
  long n = (long)cleanlive(&c->cs, (int)(c->off + c->len)) - (long)c->off;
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
    w = cleanrun(&c->cs, b, w, r, end, c->flags & BRENVIX_NULSTOP ? &nul : nullptr);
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
  struct cstate c;
  cleaninit(&c, false, false);
  int nul;
  int w = cleanrun(&c, buf, 0, 0, len, &nul);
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
    cleanshift(&c->cs, (int)c->off);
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
  const struct cstate &s = c->cs;
  long off = (long)c->off;
  *n = linecount(c->buf + c->off, c->len, settledof(c), c->len >= BRENVIX_CLEANER_MAX, c->ended,
                 s.lastlet - off, s.seg[s.ns - 1].lastdig - off);
  return BRENVIX_OK;
}

int brenvix_cleaner_take(brenvix_cleaner *c, size_t n) {
  if (c == nullptr) return BRENVIX_ENULL;
  if (n > c->len) return BRENVIX_ERANGE;
  if (n == 0) return BRENVIX_OK;
  c->len -= n;
  c->off += n;
  if (c->len == 0) {
    cleanend(&c->cs);
    c->off = 0;
    c->buf[0] = '\0';
  } else if ((long)c->off > cleanlive(&c->cs, (int)(c->off + c->len))) {
    cleancut(&c->cs, (int)c->off);
  }
  return BRENVIX_OK;
}

int brenvix_cleaner_end(brenvix_cleaner *c) {
  if (c == nullptr) return BRENVIX_ENULL;
  c->ended = true;
  return BRENVIX_OK;
}
