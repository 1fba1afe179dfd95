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
// can stop after any byte and go on when more arrive. Why that works:
//
// 1. Apart from entry 0, no two matches overlap. Every match begins with
//    ESC and holds no other ESC, and no entry's text after the ESC is a
//    prefix of another's: each ends in a letter, or is the lone 8 of ESC 8,
//    and before its end stand only "[", "?", ";" and digits. Two matches
//    that overlap thus begin at the same ESC and are the same one. Deleting
//    one of two disjoint matches leaves the other whole, so without entry 0
//    every order of deletions ends in the same text, and deleting each
//    match as soon as its last byte arrives is one such order.
// 2. Entry 0 (save ESC 7, region ESC [1;24r, restore ESC 8) overlaps
//    entries 1 and 4 and goes first: the triple takes the save cursor with
//    it, a region and a restore going alone leave it. A triple only forms
//    while no entry above 3 has acted. Such a later turn comes when none of
//    entries 0 to 3 matches anywhere, so no restore is whole; what it brings
//    about lies around the one place where it joined two bytes, on one side
//    of any whole region's end (no match but the triple reaches across a
//    whole region, save or restore); and a whole region goes at the first
//    turn of entry 4 that finds it leftmost. So one such turn cannot make
//    the restore whole and join it to a region that is still there.
// 3. While entries 0 to 3 act, they act in passes: first the triples and
//    restores already whole, then ESC [2J leftmost first, then ESC [2K
//    leftmost first, each deletion followed at once by what it brings
//    about. Within a pass, what joins the save and the region comes before
//    what completes the restore to their right. So a triple forms exactly
//    when its restore became whole next to the region in a pass no earlier
//    than the passes that joined the rest of it. Each byte carries the pass
//    (class) of the deletion that joined it to the byte before it: C0 none,
//    C2, C3, or CL for anything later; a deletion's own pass is the highest
//    class among its match's bytes, but never earlier than its entry's.
// 4. A bell goes at a later turn, judged on the text before it. Nothing
//    after the bell reaches across it, so that text is final when the bell
//    arrives, and the bell is judged then; whatever its deletion joins is
//    joined late (CL).
// 5. A whole ESC [0m or ESC E can be part of no deletion, so it becomes
//    CR LF at once; it still ends an ESC ] string before it, as its ESC did.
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

#include "brenvix.h"

// The table. Every row but the bell's begins with ESC and, but for the
// first, holds no other ESC; a row's matches are deleted, or replaced by
// CR LF where repl is set, deletions first.
const struct cleanrow cleantable[] = {
    {"\0337\033\\[1;24r\0338", false, false},  // save, region 1 to 24, restore
    {"\0338", false, false},                     // restore cursor
    {"\033\\[2J", false, false},                 // erase screen
    {"\033\\[2K", false, true},                  // erase line
    {"\033\\[[0-9]+;[0-9]+r", false, false},     // scrolling region
    {"\033\\[[0-9]+;[0-9]+H", false, false},     // cursor position
    {"\033\\[\\?6l", false, false},              // origin mode off
    {"\033\\[\\?7l", false, false},              // wrap off
    {"\033\\[\\?25h", false, false},             // show the cursor
    {"\033\\[\\?25l", false, false},             // hide the cursor
    {"\033\\[K", false, true},                   // erase to the line's end
    {"\033\\[7m", false, false},                 // reverse video
    {"\007", false, false},                      // bell
    {"\033\\[0m", true, false},                  // attributes off
    {"\033E", true, false},                      // next line
};
const int ncleanrows = sizeof cleantable / sizeof cleantable[0];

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
  bool keepel;         // -a: erase-line is kept for the line editor
};

namespace {

struct cstate queuestate, wholestate;

const char ESC = '\033', BEL = '\007', CAN = '\030', SUB = '\032';
const char plainstop[] = {ESC, BEL, '\0'};
const char oscstop[] = {ESC, BEL, CAN, SUB, '\0'};

enum { C0, C2, C3, CL };

// Parse states of a segment: what stands after its ESC.
enum {
  DEAD,                // no entry can be completed here any more
  S0,                  // nothing yet
  SAVE,                // 7: the head of entry 0
  LB,                  // [
  LB0, LB1, LB2, LB7,  // [ and a digit that may still end otherwise
  P1,                  // [ digits
  SEMI, SEMI1,         // [ digits ;   ([1;)
  P2, P22, P224,       // [ digits ; digits   ([1;2, [1;24)
  Q, Q2, Q25, Q6, Q7,  // [? ...
  // What the byte after a state completes.
  M_R8 = -1, M_J = -2, M_K = -3, M_RG = -4, M_DEL = -5, M_REP = -6,
};

bool isdig(unsigned char x) { return x >= '0' && x <= '9'; }
bool islet(unsigned char x) { return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z'); }
unsigned char maxc(unsigned a, unsigned b) { return (unsigned char)(a > b ? a : b); }

// keepel: erase-line (ESC [K, ESC [2K) is not the table's to delete.
int step(int st, unsigned char x, bool keepel) {
  switch (st) {
    case S0:
      if (x == '8') return M_R8;
      if (x == '7') return SAVE;
      if (x == '[') return LB;
      return x == 'E' ? M_REP : DEAD;
    case LB:
      if (x == '0') return LB0;
      if (x == '1') return LB1;
      if (x == '2') return LB2;
      if (x == '7') return LB7;
      if (isdig(x)) return P1;
      if (x == '?') return Q;
      return x == 'K' && !keepel ? M_DEL : DEAD;
    case LB0:
      if (x == 'm') return M_REP;
      break;
    case LB1:
      if (x == ';') return SEMI1;
      break;
    case LB2:
      if (x == 'J') return M_J;
      if (x == 'K') return keepel ? DEAD : M_K;
      break;
    case LB7:
      if (x == 'm') return M_DEL;
      break;
    case P1:
      break;
    case SEMI1:
      if (x == '2') return P22;
      return isdig(x) ? P2 : DEAD;
    case SEMI:
      return isdig(x) ? P2 : DEAD;
    case P22:
      if (x == '4') return P224;
      return isdig(x) ? P2 : x == 'r' || x == 'H' ? M_DEL : DEAD;
    case P224:
      if (x == 'r') return M_RG;
      return isdig(x) ? P2 : x == 'H' ? M_DEL : DEAD;
    case P2:
      return isdig(x) ? P2 : x == 'r' || x == 'H' ? M_DEL : DEAD;
    case Q:
      return x == '6' ? Q6 : x == '7' ? Q7 : x == '2' ? Q2 : DEAD;
    case Q6:
    case Q7:
      return x == 'l' ? M_DEL : DEAD;
    case Q2:
      return x == '5' ? Q25 : DEAD;
    case Q25:
      return x == 'h' || x == 'l' ? M_DEL : DEAD;
    default:
      return DEAD;  // DEAD, SAVE
  }
  // [ and digits: the parameters of entries 4 and 5.
  return isdig(x) ? P1 : x == ';' ? SEMI : DEAD;
}

// Segments that can still vanish in the passes of entries 0 to 3 (as
// ESC [2J or ESC [2K), and those that can still become the region.
bool vanishes(int st) { return st == S0 || st == LB || st == LB2; }
bool regionpart(int st) {
  return st == S0 || st == LB || st == LB1 || st == SEMI1 || st == P22 || st == P224;
}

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

// A deletion after the passes of entries 0 to 3 came next to the save
// cursors still waiting: none of their triples can form now.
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
  return vanishes(st) || (t == e + 1 && !c->seg[e].rec && regionpart(st));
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

// The match that byte x (class cl) completes at the top segment.
int complete(struct cstate *c, char *b, int m, unsigned cl) {
  struct cseg *t = top(c), *e = &c->seg[c->ns - 2];
  int w = t->at;
  unsigned pc = CL;  // the pass of the deletion
  switch (m) {
    case M_R8:
      if (e->st == SAVE && e->rec && cl != CL && maxc(e->cr, t->below) <= cl) {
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
      if (e->st == SAVE && !e->rec && c->nchain > 0 && c->chain[c->nchain - 1] == c->ns - 2) {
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
      c->ns--;
      b[w++] = '\r';
      b[w++] = '\n';
      top(c)->osc = 0;  // the sequence it stands for ended any ESC ] string
      c->pend = 0;
      c->next = C0;
      topdead(c);
      return w;
    default:
      break;
  }
  c->next = maxc(t->below, pc);
  c->ns--;
  if (pc == CL) chaindeath(c);
  return w;
}

}  // namespace

struct cstate *cleaner() { return &queuestate; }

void cleaninit(struct cstate *c, bool osc, bool pend, bool keepel) {
  c->keepel = keepel;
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

int cleanrun(struct cstate *c, char *b, int w, int r, int end, bool nulstops) {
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
        c->next = CL;
        chaindeath(c);
      }
      continue;
    }
    if (x == '\0' && nulstops) {
      r--;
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
    int m = step(t->st, x, c->keepel);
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
    if (m == P1 || m == P2) {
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
    if (m == DEAD || (m == SAVE && cl == CL)) {
      topdead(c);
    } else if (m == SAVE) {
      c->chain[c->nchain++] = (short)(c->ns - 1);
    } else if (c->nchain > 0 && !fits(c)) {
      chaindeath(c);
    }
  }
  return w;
}

void cleanshift(struct cstate *c, int by) {
  auto sh = [by](short &v) { v = (short)(v - by < 0 ? -1 : v - by); };
  for (int i = 0; i < c->ns; i++) {
    sh(c->seg[i].at);
    sh(c->seg[i].lastdig);
  }
  sh(c->lastlet);
}

void cleancut(struct cstate *c, int base) {
  int j = c->nchain > 0 ? c->chain[c->nchain - 1] : 0;
  for (int i = j + 1; i < c->ns && c->seg[i].at < base; i++) j = i;
  c->nchain = 0;
  collapse(c, j);
}

void cleanend(struct cstate *c) {
  // What the next byte follows: an open ESC ] string, or a bare ESC.
  const struct cseg &t = c->seg[c->ns - 1];
  bool esc = c->ns > 1 ? t.st == S0 : c->pend;
  cleaninit(c, t.osc, esc, c->keepel);
}

int cleanlive(const struct cstate *c, int w) { return c->ns > 1 ? c->seg[1].at : w; }

bool cleanmore(const struct cstate *c, int from, char kind) {
  // The cleaner notes the last letter and the last digit it kept.
  if (kind == '[') return c->lastlet < from;
  return c->seg[c->ns - 1].lastdig < from;
}

int filter(char *buf, int len) {
  struct cstate &c = wholestate;
  if (len > BUFMAX - 1) {
    fprintf(stderr, "%s: filter: %d bytes exceed the buffer\n", progname, len);
    abort();
  }
  cleaninit(&c, false, false, false);
  int w = cleanrun(&c, buf, 0, 0, len, true);
  // The bytes from the first NUL on are not looked at.
  const char *z = (const char *)memchr(buf + w, '\0', (size_t)(len - w));
  int at = z ? (int)(z - buf) : len;
  memmove(buf + w, buf + at, (size_t)(len - at) + 1);
  return w + (len - at);
}
