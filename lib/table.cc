// The cleaning table and the matcher that the cleaner runs, built from the
// table's rows when the library is compiled.
#include "table.h"

// Every row but the bell's begins with ESC and, but for the first, holds
// no other ESC; a row's matches are deleted, or replaced by CR LF where
// repl is set, deletions first.
constexpr struct cleanrow cleantable[] = {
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
constexpr int ncleanrows = sizeof cleantable / sizeof cleantable[0];

namespace {

// The matcher: a deterministic automaton over what stands after a
// segment's ESC.
//
// A row is read as atoms: a byte (\x for x), or [a-b], each once or, with
// +, one or more times. The triple's row is read as three segments, the
// save, the region and the restore; every other row but the bell's is one.
// A state is the set of places in the segments the bytes so far can still
// be at; the automaton's states are those sets reached from the start.
//
// The cleaner's one pass relies on these premises of the table, checked
// here: every row but the bell's begins with ESC, and only the first
// holds other ESCs; no segment's text is a prefix of another's (a state
// that completes one completes only such as end together: the restore
// with the row of its own text, the region with the row that matches it
// too); the two rows between the restore's row and the region's act in
// passes of their own (erase screen and erase line). A table that breaks
// one does not compile: the evaluation stops at the call to tablebreaks()
// that names it.
void tablebreaks(const char *premise) { (void)premise; }

enum { SEGS = 24, ATOMS = 16 };
// What a segment is to the one pass.
enum { SAVE = 1, REGION, RESTORE, ERASESCREEN, ERASELINE, DELETE, REPLACE };

const char ESC = '\033';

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
// A set of places: segment i at atom k is bit i * (ATOMS + 1) + k.
struct places {
  unsigned long long w[SEGS * (ATOMS + 1) / 64 + 1];
};
struct segpats {
  struct segpat p[SEGS];
  int n;
};

constexpr bool sameatoms(const struct segpat &x, const struct segpat &y) {
  if (x.n != y.n) return false;
  for (int k = 0; k < x.n; k++)
    if (x.a[k].lo != y.a[k].lo || x.a[k].hi != y.a[k].hi || x.a[k].star != y.a[k].star) return false;
  return true;
}

constexpr bool sameplaces(const struct places &x, const struct places &y) {
  for (unsigned i = 0; i < sizeof x.w / sizeof x.w[0]; i++)
    if (x.w[i] != y.w[i]) return false;
  return true;
}

constexpr bool special(char c) {
  for (const char *s = "[]().*+?{}|^$"; *s; s++)
    if (*s == c) return true;
  return false;
}

// The region's text matches segment q's pattern: every byte of it falls
// in the atom at its place (the rows here are of fixed shape).
constexpr bool regionmatches(const struct segpat &reg, const struct segpat &q) {
  int k = 0;
  for (int j = 0; j < reg.n; j++) {
    const struct atom &a = reg.a[j];
    while (k < q.n && q.a[k].star && !(a.lo >= q.a[k].lo && a.hi <= q.a[k].hi)) k++;
    if (k >= q.n || a.lo < q.a[k].lo || a.hi > q.a[k].hi) return false;
    if (!q.a[k].star) k++;
  }
  while (k < q.n && q.a[k].star) k++;
  return k == q.n;
}

// Reads the rows into segment patterns.
constexpr struct segpats readrows() {
  struct segpats out = {};
  struct segpat *p = out.p;
  int np = 0, triple = -1;
  for (int r = 0; r < ncleanrows; r++) {
    const char *re = cleantable[r].re;
    if (re[0] == '\007' && re[1] == '\0') continue;  // the bell, a byte of its own
    if (*re != ESC) tablebreaks("every row but the bell's begins with ESC");
    int first = np;
    while (*re) {
      if (*re == ESC) {
        if (np == SEGS) tablebreaks("at most SEGS segments");
        p[np] = {};
        p[np].row = r;
        np++;
        re++;
        continue;
      }
      struct segpat &s = p[np - 1];
      if (s.n + 2 > ATOMS) tablebreaks("at most ATOMS atoms a segment");
      struct atom a = {0, 0, false};
      if (*re == '\\' && re[1]) {
        a.lo = a.hi = (unsigned char)re[1];
        re += 2;
      } else if (*re == '[' && re[1] && re[2] == '-' && re[3] && re[4] == ']') {
        a.lo = (unsigned char)re[1];
        a.hi = (unsigned char)re[3];
        re += 5;
      } else if (special(*re)) {
        tablebreaks("only bytes, \\x, [a-b] and +");
      } else {
        a.lo = a.hi = (unsigned char)*re++;
      }
      s.a[s.n++] = a;
      if (*re == '+') {
        a.star = true;
        s.a[s.n++] = a;
        re++;
        if (*re == '\0' || *re == ESC) tablebreaks("no segment ends in a repeat");
      }
    }
    if (np - first == 3 && triple < 0 && r == 0) {
      triple = r;
      p[first].role = SAVE;
      p[first + 1].role = REGION;
      p[first + 2].role = RESTORE;
    } else if (np - first != 1) {
      tablebreaks("only the first row holds more than its first ESC");
    } else {
      p[first].role = cleantable[r].repl ? REPLACE : DELETE;
    }
  }
  if (triple < 0) tablebreaks("the first row is the save, region and restore triple");
  // The rows that end as the restore and as the region do.
  int reg = 0, res = 0;
  for (int i = 0; i < np; i++) {
    if (p[i].role == REGION) reg = i;
    if (p[i].role == RESTORE) res = i;
  }
  int restorerow = -1, regionrow = -1;
  for (int i = 0; i < np; i++) {
    if (p[i].row == triple) continue;
    if (sameatoms(p[i], p[res]) && restorerow < 0) restorerow = p[i].row;
    if (regionmatches(p[reg], p[i]) && regionrow < 0) regionrow = p[i].row;
  }
  if (restorerow < 0 || regionrow < 0 || regionrow - restorerow != 3)
    tablebreaks("two rows stand between the restore's row and the region's");
  for (int i = 0; i < np; i++)
    if (p[i].row > restorerow && p[i].row < regionrow)
      p[i].role = p[i].row == restorerow + 1 ? ERASESCREEN : ERASELINE;
  out.n = np;
  return out;
}

// Adds place (i, k) and, across stars, the places after it.
constexpr void addplace(struct places &s, const struct segpat *p, int i, int k) {
  for (;;) {
    int bit = i * (ATOMS + 1) + k;
    s.w[bit / 64] |= 1ULL << (bit % 64);
    if (k >= p[i].n || !p[i].a[k].star) return;
    k++;
  }
}

constexpr bool has(const struct places &s, int i, int k) {
  int bit = i * (ATOMS + 1) + k;
  return s.w[bit / 64] >> (bit % 64) & 1;
}

constexpr struct matcher build() {
  struct matcher m = {};
  const struct segpats segs = readrows();
  const struct segpat *p = segs.p;
  const int np = segs.n;
  struct places set[MSTATES] = {};
  int ns = 2;
  for (int i = 0; i < np; i++) addplace(set[AFTERESC], p, i, 0);
  m.save = -1;
  // Bytes between two bounds of the atoms' ranges act alike in every
  // state: each run is tried once, by its first byte.
  bool bound[257] = {};
  bound[0] = bound[256] = true;
  for (int i = 0; i < np; i++)
    for (int k = 0; k < p[i].n; k++) bound[p[i].a[k].lo] = bound[p[i].a[k].hi + 1] = true;
  int run[256] = {}, nrun = 0, runof[256] = {};
  for (int x = 0; x < 256; x++) {
    if (bound[x]) run[nrun++] = x;
    runof[x] = nrun - 1;
  }
  signed char col[256][MSTATES] = {};  // by run; DEAD leads to DEAD
  for (int st = 1; st < ns; st++) {
    for (int j = 0; j < nrun; j++) {
      int x = run[j];
      struct places to = {};
      unsigned roles = 0;
      bool open = false;
      for (int i = 0; i < np; i++)
        for (int k = 0; k < p[i].n; k++) {
          const struct atom &a = p[i].a[k];
          if (!has(set[st], i, k) || x < a.lo || x > a.hi) continue;
          addplace(to, p, i, a.star ? k : k + 1);
          if (a.star || k + 1 < p[i].n) open = true;
          if (!a.star && k + 1 == p[i].n) roles |= 1u << p[i].role;
        }
      // A star at the end would keep a completed row open.
      int c = DEAD;
      if (roles == 0) {
        for (int k = 0; k < ns && open; k++)
          if (sameplaces(set[k], to)) c = k;
        if (open && c == DEAD) {
          if (ns == MSTATES) tablebreaks("at most MSTATES states");
          set[ns] = to;
          c = ns++;
        }
      } else if (open) {
        tablebreaks("no segment's text begins another's");
      } else if (roles == 1u << SAVE) {
        if (m.save < 0) {
          if (ns == MSTATES) tablebreaks("at most MSTATES states");
          set[ns] = {};
          m.save = ns++;
        }
        c = m.save;
      } else if (roles & (1u << RESTORE)) {
        c = END_RESTORE;
      } else if (roles & (1u << REGION)) {
        c = END_REGION;
      } else if (roles == 1u << ERASESCREEN) {
        c = END_ERASESCREEN;
      } else if (roles == 1u << ERASELINE) {
        c = END_ERASELINE;
      } else if (roles == 1u << DELETE) {
        c = END_DELETE;
      } else if (roles == 1u << REPLACE) {
        c = END_REPLACE;
      } else {
        tablebreaks("no two rows end together");
      }
      col[j][st] = (signed char)c;
    }
  }
  if (m.save < 0) tablebreaks("the triple begins with a save cursor");
  // Runs that every state treats alike share a class.
  int nc = 0, firstrun[MCLASSES] = {}, classof[256] = {};
  for (int j = 0; j < nrun; j++) {
    int c = 0;
    for (; c < nc; c++) {
      bool same = true;
      for (int st = 0; st < ns && same; st++) same = col[firstrun[c]][st] == col[j][st];
      if (same) break;
    }
    if (c == nc) {
      if (nc == MCLASSES) tablebreaks("at most MCLASSES classes of bytes");
      firstrun[nc++] = j;
    }
    classof[j] = c;
  }
  for (int x = 0; x < 256; x++) m.cls[x] = (unsigned char)classof[runof[x]];
  for (int st = 0; st < ns; st++)
    for (int c = 0; c < nc; c++) m.next[st][c] = col[firstrun[c]][st];
  for (int st = 0; st < ns; st++) {
    for (int i = 0; i < np; i++)
      for (int k = 0; k < p[i].n; k++) {
        if (!has(set[st], i, k)) continue;
        if (p[i].role == ERASESCREEN || p[i].role == ERASELINE) m.vanish[st] = true;
        if (p[i].role == REGION) m.region[st] = true;
      }
    m.digloop[st] = st != DEAD;
    for (int x = '0'; x <= '9'; x++)
      if (m.next[st][m.cls[x]] != st) m.digloop[st] = false;
  }
  return m;
}

}  // namespace

constexpr struct matcher cleanmatcher = build();
