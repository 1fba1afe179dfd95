// The terminal of -a, today a line editor: a small terminal for the
// client's current logical line, which gives out the lines it shows
// (the README's "Clean text from any device" says what a user sees).
//
// The parser is the DEC/ANSI model that xterm and tmux follow, a table of
// rows (a byte range, an action, the next state) per state below, and the
// "anywhere" rows (CAN, SUB, ESC) in every state. Its deviations: bytes
// from 0x80 up are UTF-8 text, never C1 controls (inside an escape or
// control sequence such a byte ends it and is read as text; a C1 control
// written in UTF-8 is dropped); a BEL ends an OSC string as ST does; a
// sequence or string still open after DRAWSEQ bytes is abandoned, so that
// a stray ESC ] cannot swallow the rest; character sets are not switched
// and tab stops stay every 8 columns.
//
// The line: the current logical line's rows (up to the window's height
// or the line area's), with the pending-wrap rule, the cursor moving and
// editing within them; SGR and every sequence that changes nothing a line
// shows go. The line ends when the cursor leaves it (a LF on its last
// row, a move up or down past its rows, clear screen, an absolute
// position where something is then drawn). Cells hold one character,
// its width from wcwidth in a UTF-8 locale.
//
// Giving out: lines unwrapped, each ended with CR LF; the line being drawn
// goes out as it stands at a settle (the client has been quiet) or when
// it would wrap past the line area. The cells [0, wr) have gone out and
// are never taken back: an edit that changes one ends that output line
// with CR LF, and the whole line goes out again later.
//
// Less than a terminal: only the current line is kept, so a move into a
// line already finished starts a fresh one at that column; a line longer
// than the line area goes out in parts (an edit's fresh copy holds only
// the last); one cell keeps CELLBYTES bytes; DECALN, the alternate screen
// and other tab stops are not kept. When the answers' area is full,
// further answers are dropped.
//
// No time and no I/O: all it holds is its instance, and the UTF-8 locale
// that the first one looks up, once for the process, is only read after.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "brenvix/terminal.h"

#ifdef HAVE_USELOCALE
#include <clocale>
#ifdef HAVE_XLOCALE_H
#include <xlocale.h>
#endif
#endif

namespace {

enum {
  LINECELLS = 16384,  // the line area
  OUTMAX = 16384,     // bytes given out and not yet taken
  REPLYMAX = 256,     // bytes of answers not yet taken
  DRAWSEQ = 4096,     // bytes of one sequence or string at most
  CELLBYTES = 14,     // bytes of one cell at most
  NPARAM = 16,        // parameters of a control sequence that count
};

// A cell: n bytes of one character, 0 for a blank. A wide character's
// left cell holds it (WIDE); its right cell (RIGHT) holds nothing.
enum { WIDE = 1, RIGHT = 2 };
struct cell {
  unsigned char b[CELLBYTES];
  unsigned char n, f;
};

}  // namespace

struct brenvix_terminal {
  int rows, cols;  // the window
  int hrows;       // rows the line area holds
  // The line: nrows rows of cols cells from cell[0]; cells from hi on are
  // blank. The cursor is on row y at column x (x == cols: past the last
  // column, a wrap pending), or away on another line at column x.
  struct cell *cell;  // hrows x cols of them, behind this struct
  int nrows, y, x, hi;
  bool vert;    // the cursor came to its row by a vertical move, not a wrap
  bool away;
  bool wide;    // the line holds a wide character
  long lineno;  // the line's number: saved positions name their line
  int wr;       // the cells given out on the current output line
  bool settled, ended;  // give out the line as drawn as room allows
  bool insert, autowrap, newline;  // modes: IRM, DECAWM, LNM
  struct {
    bool set;
    long line;
    int y, x;
  } saved;
  // The parser.
  unsigned char st;
  int seqlen;
  unsigned char priv, inter;  // the private marker, the first intermediate
  int np;
  int param[NPARAM];
  unsigned char ch[4];  // a UTF-8 character being gathered
  int chlen, chneed;
  // Given out, not yet taken: out[off, len); answers likewise.
  char out[OUTMAX];
  int off, len;
  char reply[REPLYMAX];
  int rlen;
  unsigned seen[256];  // the widths last looked up: cp + 1 << 2 | width
};

namespace {

// ---- The parser's states, as tables of rows.

enum { GROUND, ESCAPE, ESCINT, CSIENTRY, CSIPARAM, CSIINT, CSIIGNORE, DCSENTRY, DCSPARAM,
       DCSINT, DCSPASS, DCSIGNORE, OSCSTR, SOSSTR, NSTATES, STAY = NSTATES };

enum {
  IGNORE,    // nothing
  PRINT,     // a character (UTF-8 gathered in ground)
  EXECUTE,   // a C0 control
  COLLECT,   // an intermediate byte
  MARK,      // a private marker
  PARAM,     // a parameter byte
  ESCFINAL,  // an escape sequence ends
  CSIFINAL,  // a control sequence ends
  TEXT,      // the sequence ends and the byte is read in ground
};

struct row {
  unsigned char first, last, action, next;
};

// What every state but ground shares: C0 controls executed, DEL ignored.
#define C0EXEC {0x00, 0x17, EXECUTE, STAY}, {0x19, 0x19, EXECUTE, STAY}, {0x1c, 0x1f, EXECUTE, STAY}
#define C0IGNORE {0x00, 0x17, IGNORE, STAY}, {0x19, 0x19, IGNORE, STAY}, {0x1c, 0x1f, IGNORE, STAY}
#define DELIGNORE {0x7f, 0x7f, IGNORE, STAY}

constexpr row anywhere[] = {
    {0x18, 0x18, EXECUTE, GROUND}, {0x1a, 0x1a, EXECUTE, GROUND}, {0x1b, 0x1b, IGNORE, ESCAPE},
    {0, 0, 0, 0}};
constexpr row ground[] = {C0EXEC, {0x20, 0x7e, PRINT, STAY}, DELIGNORE, {0x80, 0xff, PRINT, STAY},
                      {0, 0, 0, 0}};
constexpr row escape[] = {C0EXEC,
                      {0x20, 0x2f, COLLECT, ESCINT},
                      {0x30, 0x4f, ESCFINAL, GROUND},
                      {0x50, 0x50, IGNORE, DCSENTRY},
                      {0x51, 0x57, ESCFINAL, GROUND},
                      {0x58, 0x58, IGNORE, SOSSTR},
                      {0x59, 0x5a, ESCFINAL, GROUND},
                      {0x5b, 0x5b, IGNORE, CSIENTRY},
                      {0x5c, 0x5c, ESCFINAL, GROUND},
                      {0x5d, 0x5d, IGNORE, OSCSTR},
                      {0x5e, 0x5f, IGNORE, SOSSTR},
                      {0x60, 0x7e, ESCFINAL, GROUND},
                      DELIGNORE,
                      {0x80, 0xff, TEXT, GROUND},
                      {0, 0, 0, 0}};
constexpr row escint[] = {C0EXEC, {0x20, 0x2f, COLLECT, STAY}, {0x30, 0x7e, ESCFINAL, GROUND},
                      DELIGNORE, {0x80, 0xff, TEXT, GROUND}, {0, 0, 0, 0}};
// A colon separates sub-parameters (SGR's colours): read as a separator.
constexpr row csientry[] = {C0EXEC,
                        {0x20, 0x2f, COLLECT, CSIINT},
                        {0x30, 0x3b, PARAM, CSIPARAM},
                        {0x3c, 0x3f, MARK, CSIPARAM},
                        {0x40, 0x7e, CSIFINAL, GROUND},
                        DELIGNORE,
                        {0x80, 0xff, TEXT, GROUND},
                        {0, 0, 0, 0}};
constexpr row csiparam[] = {C0EXEC,
                        {0x20, 0x2f, COLLECT, CSIINT},
                        {0x30, 0x3b, PARAM, STAY},
                        {0x3c, 0x3f, IGNORE, CSIIGNORE},
                        {0x40, 0x7e, CSIFINAL, GROUND},
                        DELIGNORE,
                        {0x80, 0xff, TEXT, GROUND},
                        {0, 0, 0, 0}};
constexpr row csiint[] = {C0EXEC,
                      {0x20, 0x2f, COLLECT, STAY},
                      {0x30, 0x3f, IGNORE, CSIIGNORE},
                      {0x40, 0x7e, CSIFINAL, GROUND},
                      DELIGNORE,
                      {0x80, 0xff, TEXT, GROUND},
                      {0, 0, 0, 0}};
constexpr row csiignore[] = {C0EXEC, {0x20, 0x3f, IGNORE, STAY}, {0x40, 0x7e, IGNORE, GROUND},
                         DELIGNORE, {0x80, 0xff, TEXT, GROUND}, {0, 0, 0, 0}};
constexpr row dcsentry[] = {C0IGNORE,
                        {0x20, 0x2f, IGNORE, DCSINT},
                        {0x30, 0x3b, IGNORE, DCSPARAM},
                        {0x3c, 0x3f, IGNORE, DCSPARAM},
                        {0x40, 0x7e, IGNORE, DCSPASS},
                        DELIGNORE,
                        {0x80, 0xff, IGNORE, DCSPASS},
                        {0, 0, 0, 0}};
constexpr row dcsparam[] = {C0IGNORE,
                        {0x20, 0x2f, IGNORE, DCSINT},
                        {0x30, 0x3b, IGNORE, STAY},
                        {0x3c, 0x3f, IGNORE, DCSIGNORE},
                        {0x40, 0x7e, IGNORE, DCSPASS},
                        DELIGNORE,
                        {0x80, 0xff, IGNORE, DCSPASS},
                        {0, 0, 0, 0}};
constexpr row dcsint[] = {C0IGNORE,
                      {0x20, 0x2f, IGNORE, STAY},
                      {0x30, 0x3f, IGNORE, DCSIGNORE},
                      {0x40, 0x7e, IGNORE, DCSPASS},
                      DELIGNORE,
                      {0x80, 0xff, IGNORE, DCSPASS},
                      {0, 0, 0, 0}};
constexpr row dcspass[] = {C0IGNORE, {0x20, 0xff, IGNORE, STAY}, {0, 0, 0, 0}};
constexpr row dcsignore[] = {C0IGNORE, {0x20, 0xff, IGNORE, STAY}, {0, 0, 0, 0}};
constexpr row oscstr[] = {{0x00, 0x06, IGNORE, STAY}, {0x07, 0x07, IGNORE, GROUND},
                      {0x08, 0x17, IGNORE, STAY}, {0x19, 0x19, IGNORE, STAY},
                      {0x1c, 0x1f, IGNORE, STAY}, {0x20, 0xff, IGNORE, STAY},
                      {0, 0, 0, 0}};
constexpr row sosstr[] = {C0IGNORE, {0x20, 0xff, IGNORE, STAY}, {0, 0, 0, 0}};

constexpr const row *states[NSTATES] = {ground,   escape,   escint,    csientry, csiparam,
                                    csiint,   csiignore, dcsentry, dcsparam, dcsint,
                                    dcspass,  dcsignore, oscstr,   sosstr};

// The rows as one lookup: action in the low nibble, next state in the
// high one, built from the rows when the program is compiled; a byte no
// row names is ignored.
static_assert(NSTATES <= 15 && TEXT <= 15, "a state and an action must fit a nibble each");
struct lookup {
  unsigned char t[NSTATES][256];
};

constexpr struct lookup mklookup() {
  struct lookup l = {};
  for (int s = 0; s < NSTATES; s++) {
    for (int c = 0; c < 256; c++) l.t[s][c] = (unsigned char)(STAY << 4 | IGNORE);
    // The anywhere rows last: they win over the state's own.
    const row *tabs[2] = {states[s], anywhere};
    for (const row *tab : tabs)
      for (const row *r = tab; r->first || r->last; r++)
        for (int c = r->first; c <= r->last; c++) l.t[s][c] = (unsigned char)(r->next << 4 | r->action);
  }
  return l;
}

constexpr struct lookup trans = mklookup();

// ---- Widths.

#ifdef HAVE_USELOCALE
// A UTF-8 LC_CTYPE for wcwidth, or 0: looked up once for the process, by
// whichever terminal is made first, and only read after that.
locale_t utf8() {
  static const locale_t l = [] {
    static const char *const names[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8", "UTF-8"};
    for (const char *name : names) {
      locale_t u = newlocale(LC_CTYPE_MASK, name, (locale_t)0);
      if (u != (locale_t)0) return u;
    }
    return (locale_t)0;
  }();
  return l;
}
#endif

bool within(unsigned cp, const unsigned (*r)[2], size_t n) {
  for (size_t i = 0; i < n; i++)
    if (cp >= r[i][0] && cp <= r[i][1]) return true;
  return false;
}

// Without a UTF-8 locale: the common combining and wide ranges.
int roughwidth(unsigned cp) {
  static const unsigned zero[][2] = {{0x300, 0x36f},   {0x483, 0x489},   {0x591, 0x5bd},
                                     {0x610, 0x61a},   {0x64b, 0x65f},   {0x1ab0, 0x1aff},
                                     {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x20d0, 0x20ff},
                                     {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}};
  static const unsigned two[][2] = {{0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},
                                    {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
                                    {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},
                                    {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x1f300, 0x1f64f},
                                    {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd}};
  if (within(cp, zero, sizeof zero / sizeof zero[0])) return 0;
  if (within(cp, two, sizeof two / sizeof two[0])) return 2;
  return 1;
}

int lookup(unsigned cp) {
#ifdef HAVE_USELOCALE
  if (utf8() != (locale_t)0) {
    locale_t was = uselocale(utf8());
    int w = wcwidth((wchar_t)cp);
    uselocale(was);
    return w < 0 ? 1 : w > 2 ? 2 : w;
  }
#endif
  return roughwidth(cp);
}

// Columns of a character from U+0300 up: 0, 1 or 2. The caller's locale is
// left as it is: the UTF-8 one is taken only around the lookup. The widths
// last asked are kept, since text repeats its characters.
int width(brenvix_terminal *d, unsigned cp) {
  unsigned &e = d->seen[(cp ^ cp >> 8) & 255];
  if (e >> 2 != cp + 1) e = (cp + 1) << 2 | (unsigned)lookup(cp);
  return (int)(e & 3);
}

// ---- Cells.

bool blank(const struct cell &c) {
  return c.f == 0 && (c.n == 0 || (c.n == 1 && c.b[0] == ' '));
}
bool same(const struct cell &a, const struct cell &b) {
  if (blank(a) || blank(b)) return blank(a) && blank(b);
  return a.n == b.n && a.f == b.f && memcmp(a.b, b.b, a.n) == 0;
}
void clear(struct cell &c) { c.n = c.f = 0; }

int slot(const brenvix_terminal *d, int y, int x) { return y * d->cols + x; }
int rowstart(const brenvix_terminal *d) { return slot(d, d->y, 0); }
int rowend(const brenvix_terminal *d) { return slot(d, d->y + 1, 0); }

void touched(brenvix_terminal *d, int end) {
  if (end > d->hi) d->hi = end;
}

// The end of the line's last character.
int extent(const brenvix_terminal *d) {
  int e = d->hi;
  while (e > 0 && blank(d->cell[e - 1])) e--;
  return e;
}

// How far a settle or the end gives the line out: to its last character,
// or to the cursor past it.
int target(const brenvix_terminal *d) {
  int e = extent(d);
  if (e > 0 && !d->away) {
    int c = slot(d, d->y, d->x);
    int all = slot(d, d->nrows, 0);
    if (c > all) c = all;
    if (c > e) e = c;
  }
  return e;
}

// ---- Giving out.

int room(const brenvix_terminal *d) { return OUTMAX - d->len; }

void add(brenvix_terminal *d, const char *s, int n) {
  memcpy(d->out + d->len, s, (size_t)n);
  d->len += n;
}

// The cells [wr, to) go out; false when the output area filled first.
bool emit(brenvix_terminal *d, int to) {
  while (d->wr < to) {
    // Cells of one byte, the common case, in a block.
    int n = to - d->wr < room(d) ? to - d->wr : room(d);
    const struct cell *p = d->cell + d->wr, *e = p + n;
    char *o = d->out + d->len;
    while (p < e && p->n == 1 && p->f == 0) *o++ = (char)(p++)->b[0];
    d->len = (int)(o - d->out);
    d->wr = (int)(p - d->cell);
    if (d->wr == to) break;
    const struct cell &c = d->cell[d->wr];
    if (c.f & RIGHT) {
      d->wr++;
      continue;
    }
    n = c.n ? c.n : 1;
    if (room(d) < n) return false;
    if (c.n)
      add(d, (const char *)c.b, c.n);
    else
      d->out[d->len++] = ' ';
    d->wr++;
  }
  return true;
}

bool flushbytes(brenvix_terminal *d);

// The settled or ended line goes out as room allows.
void pump(brenvix_terminal *d) {
  if (d->ended && !flushbytes(d)) return;
  if (d->settled || d->ended) emit(d, target(d));
}

// A new line, blank, the cursor at column x of its first row.
void newline(brenvix_terminal *d) {
  memset(d->cell, 0, sizeof d->cell[0] * (size_t)d->hi);
  d->hi = d->wr = 0;
  d->nrows = 1;
  d->y = 0;
  d->away = d->wide = d->vert = false;
  d->lineno++;
}

// The line ends: what is left of it goes out, then CR LF if anything of it
// did, or always (a line feed).
bool endline(brenvix_terminal *d, bool always) {
  if (!emit(d, extent(d))) return false;
  if (always || d->wr > 0) {
    if (room(d) < 2) return false;
    add(d, "\r\n", 2);
  }
  newline(d);
  return true;
}

// An edit changes cells already given out: that output line ends, and the
// line will go out again whole. Room for its CR LF was made sure of.
void rewrite(brenvix_terminal *d) {
  add(d, "\r\n", 2);
  d->wr = 0;
}

// Whether an edit that changes given-out cells has room to end their
// output line.
bool canedit(const brenvix_terminal *d) { return room(d) >= 2; }

// Whether any of cells [a, b) that were given out is not blank.
bool shown(const brenvix_terminal *d, int a, int b) {
  if (b > d->wr) b = d->wr;
  for (int i = a; i < b; i++)
    if (!blank(d->cell[i])) return true;
  return false;
}

// A wide character's halves that lost their other half become blanks.
void fixwide(brenvix_terminal *d, int rs, int re) {
  if (!d->wide) return;
  for (int i = rs; i < re; i++) {
    struct cell &c = d->cell[i];
    if ((c.f & WIDE) && (i + 1 >= re || !(d->cell[i + 1].f & RIGHT))) clear(c);
    if ((c.f & RIGHT) && (i == rs || !(d->cell[i - 1].f & WIDE))) clear(c);
  }
}

// Erases cells [a, b) of the cursor's row, with the halves of wide
// characters cut there. False when it must wait for room.
bool erase(brenvix_terminal *d, int a, int b) {
  if (a >= b) return true;
  int rs = rowstart(d), re = rowend(d);
  int lo = a > rs && (d->cell[a].f & RIGHT) ? a - 1 : a;
  int hi = b < re && (d->cell[b].f & RIGHT) ? b + 1 : b;
  if (lo >= d->hi) return true;
  bool changes = shown(d, lo, hi);
  if (changes && !canedit(d)) return false;
  for (int i = lo; i < hi && i < d->hi; i++) clear(d->cell[i]);
  if (changes) rewrite(d);
  return true;
}

// Whole rows [from, to) of the line erased.
bool eraserows(brenvix_terminal *d, int from, int to) {
  int a = slot(d, from, 0), b = slot(d, to, 0);
  if (a >= b || a >= d->hi) return true;
  bool changes = shown(d, a, b);
  if (changes && !canedit(d)) return false;
  for (int i = a; i < b && i < d->hi; i++) clear(d->cell[i]);
  if (changes) rewrite(d);
  return true;
}

// The cell that cell i of the row [rs, re) holds after n cells are
// deleted (n > 0) or inserted (n < 0) at the cursor's column.
struct cell shifted(const brenvix_terminal *d, int rs, int re, int at, int n, int i) {
  struct cell c;
  clear(c);
  int from = i + n;
  if (i < at) return d->cell[i];
  if (n < 0 && from < at) return c;
  if (from < re && from >= rs) c = d->cell[from];
  return c;
}

// DCH (n > 0) and ICH (n < 0) at the cursor.
bool shift(brenvix_terminal *d, int n) {
  if (d->x >= d->cols || n == 0) return true;
  int rs = rowstart(d), re = rowend(d), at = rs + d->x;
  if (at >= d->hi) return true;  // blanks only
  if (n > d->cols) n = d->cols;
  if (n < -d->cols) n = -d->cols;
  bool changes = false;
  int lo = at > rs && (d->cell[at].f & RIGHT) ? at - 1 : at;
  if (lo < d->wr) {
    if (lo < at) changes = true;  // a wide character cut in two
    for (int i = at; i < re && i < d->wr && !changes; i++) {
      struct cell c = shifted(d, rs, re, at, n, i);
      if ((i == at && (c.f & RIGHT)) || (i == re - 1 && (c.f & WIDE))) clear(c);
      changes = !same(c, d->cell[i]);
    }
    if (changes && !canedit(d)) return false;
  }
  if (n > 0) {
    for (int i = at; i < re; i++) d->cell[i] = shifted(d, rs, re, at, n, i);
  } else {
    for (int i = re - 1; i >= at; i--) d->cell[i] = shifted(d, rs, re, at, n, i);
  }
  touched(d, re);
  fixwide(d, rs, re);
  if (changes) rewrite(d);
  return true;
}

// The cursor leaves for another line, at column x there.
void leave(brenvix_terminal *d) { d->away = true; }

// Something is drawn where the cursor went: the line it left ends, and a
// new one begins here.
bool arrive(brenvix_terminal *d) {
  if (!d->away) return true;
  int x = d->x;
  if (!endline(d, false)) return false;
  d->x = x;
  return true;
}

// Text is written on a row the cursor came to by a vertical move: the
// rows above it end as a line of their own, and the line goes on from
// this row, given out afresh. Where the output line already holds text of
// this row, it ends there, and the rows above go out again on their own.
bool split(brenvix_terminal *d) {
  int top = slot(d, d->y, 0), e = top < d->hi ? top : d->hi;
  while (e > 0 && blank(d->cell[e - 1])) e--;
  if (d->wr > top && shown(d, top, d->wr)) {
    if (!canedit(d)) return false;
    rewrite(d);
  }
  if (!emit(d, e)) return false;
  if (d->wr > 0) {
    if (room(d) < 2) return false;
    add(d, "\r\n", 2);
  }
  int n = d->hi > top ? d->hi - top : 0;
  memmove(d->cell, d->cell + top, sizeof d->cell[0] * (size_t)n);
  memset(d->cell + n, 0, sizeof d->cell[0] * (size_t)(d->hi - n));
  d->hi = n;
  d->wr = 0;
  d->nrows -= d->y;
  d->y = 0;
  d->vert = false;
  d->lineno++;
  return true;
}

// The cursor moves on to the next row, at its start (wrapping, or cr) or
// at its column: down the line's rows, or out of the line.
bool down(brenvix_terminal *d, bool wrap, bool cr) {
  if (d->away) {  // from one line left for another
    if (cr) d->x = 0;
    return true;
  }
  if (d->y + 1 < d->nrows) {
    d->y++;
  } else if (wrap && d->nrows < d->hrows) {
    d->nrows++;
    d->y++;
  } else if (wrap) {
    // The line area is full: the line goes out as it stands, and goes on
    // as a new one on the same output line.
    if (!emit(d, slot(d, d->nrows, 0))) return false;
    newline(d);
  } else {
    int x = d->x;
    if (!endline(d, true)) return false;
    d->x = x;
  }
  if (wrap || cr) d->x = 0;
  d->vert = !wrap;
  return true;
}

// Writes a character of n bytes and w columns at the cursor.
bool put(brenvix_terminal *d, const unsigned char *b, int n, int w) {
  if (w == 0) {
    // A combining mark joins the cell before the cursor.
    if (d->away || d->x == 0) return true;
    int i = slot(d, d->y, d->x - 1);
    if (d->cell[i].f & RIGHT) i--;
    struct cell c = d->cell[i];
    if (c.n == 0) c.b[c.n++] = ' ';
    if (c.n + n > CELLBYTES) return true;
    memcpy(c.b + c.n, b, (size_t)n);
    c.n = (unsigned char)(c.n + n);
    if (i < d->wr && !canedit(d)) return false;
    d->cell[i] = c;
    touched(d, i + 1);
    if (i < d->wr) rewrite(d);
    return true;
  }
  if (!arrive(d)) return false;
  if (w > d->cols) w = 1;
  if (d->x + w > d->cols) {
    if (d->autowrap) {
      if (!down(d, true, true)) return false;
    } else {
      d->x = d->cols - w;
    }
  }
  if (d->y > 0 && d->vert && !split(d)) return false;
  if (d->insert) {
    // Both the insertion and the character may change given-out cells.
    if (slot(d, d->y, d->x) <= d->wr && !canedit(d)) return false;
    if (!shift(d, -w)) return false;
  }
  int s = slot(d, d->y, d->x), e = s + w;
  struct cell c;
  memcpy(c.b, b, (size_t)n);
  c.n = (unsigned char)n;
  c.f = w == 2 ? WIDE : 0;
  // The cells it changes: its own, and the halves of wide characters it
  // cuts on either side.
  int lo = (d->cell[s].f & RIGHT) ? s - 1 : s;
  int hi = (d->cell[e - 1].f & WIDE) ? e + 1 : e;
  bool changes = false;
  if (lo < d->wr) {
    changes = lo < s || (hi > e && e < d->wr) || !same(d->cell[s], c) ||
              (w == 2 && s + 1 < d->wr && !(d->cell[s + 1].f & RIGHT));
    if (changes && !canedit(d)) return false;
  }
  for (int i = lo; i < hi; i++) clear(d->cell[i]);
  d->cell[s] = c;
  if (w == 2) {
    d->cell[s + 1].f = RIGHT;
    d->wide = true;
  }
  touched(d, hi);
  d->x += w;
  if (changes) rewrite(d);
  return true;
}

// ---- Controls and sequences.

void answer(brenvix_terminal *d, const char *s) {
  int n = (int)strlen(s);
  if (d->rlen + n > REPLYMAX) return;
  memcpy(d->reply + d->rlen, s, (size_t)n);
  d->rlen += n;
}

void back(brenvix_terminal *d, int n) {
  if (d->x >= d->cols) d->x = d->cols - 1;
  d->x = d->x > n ? d->x - n : 0;
}

void forward(brenvix_terminal *d, int n) {
  d->x = d->x + n < d->cols ? d->x + n : d->cols - 1;
}

// CUU (n < 0) and CUD (n > 0): along the line's rows, or out of it.
void updown(brenvix_terminal *d, int n) {
  if (d->away) return;
  int y = d->y + n;
  if (y < 0 || y >= d->nrows) {
    leave(d);
  } else {
    d->y = y;
    d->vert = true;
  }
}

void save(brenvix_terminal *d) {
  d->saved.set = true;
  d->saved.line = d->away ? d->lineno + 1 : d->lineno;
  d->saved.y = d->y;
  d->saved.x = d->x;
}

void restore(brenvix_terminal *d) {
  if (!d->saved.set) {
    leave(d);  // home
    d->x = 0;
    return;
  }
  d->x = d->saved.x;
  if (d->saved.line == d->lineno) {
    d->away = false;
    if (d->y != d->saved.y) d->vert = true;
    d->y = d->saved.y < d->nrows ? d->saved.y : d->nrows - 1;
  } else {
    leave(d);
  }
}

void reset(brenvix_terminal *d) {
  d->insert = d->newline = false;
  d->autowrap = true;
  d->saved.set = false;
}

// Clear screen: the line as drawn goes out; the cursor stays, on a line
// of its own.
bool clearscreen(brenvix_terminal *d) {
  bool away = d->away;
  int x = d->x;
  d->away = false;
  if (!endline(d, false)) {
    d->away = away;
    return false;
  }
  d->x = x;
  d->away = away;
  return true;
}

bool execute(brenvix_terminal *d, unsigned char c) {
  switch (c) {
    case '\b':
      back(d, 1);
      return true;
    case '\t':
      d->x = (d->x / 8 + 1) * 8 < d->cols ? (d->x / 8 + 1) * 8 : d->cols - 1;
      return true;
    case '\n':
    case '\v':
    case '\f':
      return down(d, false, d->newline);
    case '\r':
      d->x = 0;
      return true;
    default:
      return true;  // BEL and the rest go
  }
}

bool escfinal(brenvix_terminal *d, unsigned char c) {
  if (d->inter) return true;  // character sets, DECALN
  switch (c) {
    case '7':
      save(d);
      return true;
    case '8':
      restore(d);
      return true;
    case 'D':  // IND
      return down(d, false, false);
    case 'E':  // NEL
      return down(d, false, true);
    case 'M':  // RI
      updown(d, -1);
      return true;
    case 'c':  // RIS
      if (!clearscreen(d)) return false;
      leave(d);
      d->x = 0;
      reset(d);
      return true;
    default:
      return true;
  }
}

void setmode(brenvix_terminal *d, bool on) {
  for (int i = 0; i < d->np && i < NPARAM; i++) {
    int m = d->param[i];
    if (d->priv == '?' && m == 7) d->autowrap = on;
    if (!d->priv && m == 4) d->insert = on;
    if (!d->priv && m == 20) d->newline = on;
  }
}

bool csifinal(brenvix_terminal *d, unsigned char c) {
  if (d->inter) return true;
  if (c == 'h' || c == 'l') {
    setmode(d, c == 'h');
    return true;
  }
  if (d->priv) return true;
  int p0 = d->param[0], p1 = d->np > 1 ? d->param[1] : 0;
  int n = p0 ? p0 : 1;
  switch (c) {
    case 'A':  // CUU
      updown(d, -n);
      return true;
    case 'B':  // CUD
    case 'e':  // VPR
      updown(d, n);
      return true;
    case 'C':  // CUF
    case 'a':  // HPR
      forward(d, n);
      return true;
    case 'D':  // CUB
      back(d, n);
      return true;
    case 'E':  // CNL
      updown(d, n);
      d->x = 0;
      return true;
    case 'F':  // CPL
      updown(d, -n);
      d->x = 0;
      return true;
    case 'G':  // CHA
    case '`':  // HPA
      d->x = (n < d->cols ? n : d->cols) - 1;
      return true;
    case 'H':  // CUP
    case 'f':  // HVP
      leave(d);
      d->x = ((p1 ? p1 : 1) < d->cols ? (p1 ? p1 : 1) : d->cols) - 1;
      return true;
    case 'd':  // VPA
    case 'r':  // DECSTBM: the cursor goes home
      leave(d);
      if (c == 'r') d->x = 0;
      return true;
    case 'J':  // ED
      if (p0 >= 2) return p0 <= 3 ? clearscreen(d) : true;
      if (d->away) return true;
      if (p0 == 0) {
        return erase(d, slot(d, d->y, d->x < d->cols ? d->x : d->cols), rowend(d)) &&
               eraserows(d, d->y + 1, d->nrows);
      }
      return eraserows(d, 0, d->y) &&
             erase(d, rowstart(d), slot(d, d->y, (d->x < d->cols ? d->x : d->cols - 1) + 1));
    case 'K':  // EL
      if (d->away || p0 > 2) return true;
      if (p0 == 0) return d->x >= d->cols || erase(d, slot(d, d->y, d->x), rowend(d));
      if (p0 == 1)
        return erase(d, rowstart(d), slot(d, d->y, (d->x < d->cols ? d->x : d->cols - 1) + 1));
      return erase(d, rowstart(d), rowend(d));
    case 'X':  // ECH
      if (d->away || d->x >= d->cols) return true;
      return erase(d, slot(d, d->y, d->x), slot(d, d->y, d->x + n < d->cols ? d->x + n : d->cols));
    case 'P':  // DCH
      return d->away || shift(d, n);
    case '@':  // ICH
      return d->away || shift(d, -n);
    case 's':  // SCOSC
      save(d);
      return true;
    case 'u':  // SCORC
      restore(d);
      return true;
    case 'n':  // DSR
      if (p0 == 5) answer(d, "\033[0n");
      if (p0 == 6) {
        char s[32];
        snprintf(s, sizeof s, "\033[%d;%dR", d->rows, d->x < d->cols ? d->x + 1 : d->cols);
        answer(d, s);
      }
      return true;
    case 'c':  // DA
      if (p0 == 0) answer(d, "\033[?1;2c");
      return true;
    default:
      return true;  // SGR and the rest change nothing a line shows
  }
}

// ---- UTF-8.

// The bytes of the character a lead byte begins; 1 for a byte that begins
// none.
int utf8len(unsigned char c) {
  return c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 1;
}

// Whether c can stand at position at (from 1) of the character that lead
// begins: no overlong forms, surrogates or code points past U+10FFFF.
bool fits(unsigned char lead, int at, unsigned char c) {
  if ((c & 0xc0) != 0x80) return false;
  if (at != 1) return true;
  switch (lead) {
    case 0xe0: return c >= 0xa0;
    case 0xed: return c < 0xa0;
    case 0xf0: return c >= 0x90;
    case 0xf4: return c < 0x90;
    default: return true;
  }
}

bool follows(const brenvix_terminal *d, unsigned char c) { return fits(d->ch[0], d->chlen, c); }

unsigned decode(const unsigned char *b, int n) {
  return n == 2   ? (b[0] & 0x1fu) << 6 | (b[1] & 0x3fu)
         : n == 3 ? (b[0] & 0x0fu) << 12 | (b[1] & 0x3fu) << 6 | (b[2] & 0x3fu)
                  : (b[0] & 0x07u) << 18 | (b[1] & 0x3fu) << 12 | (b[2] & 0x3fu) << 6 |
                        (b[3] & 0x3fu);
}

// The columns of a character from U+00A0 up.
int columns(brenvix_terminal *d, unsigned cp) { return cp < 0x300 ? 1 : width(d, cp); }

// The gathered bytes that did not make a character: a cell each.
bool flushbytes(brenvix_terminal *d) {
  while (d->chlen > 0) {
    if (!put(d, d->ch, 1, 1)) return false;
    memmove(d->ch, d->ch + 1, (size_t)--d->chlen);
  }
  return true;
}

bool character(brenvix_terminal *d) {
  unsigned cp = decode(d->ch, d->chneed);
  bool ok = true;
  if (cp >= 0xa0)  // U+0080 to U+009F are C1 controls: dropped
    ok = put(d, d->ch, d->chneed, columns(d, cp));
  if (ok) d->chlen = 0;
  return ok;
}

bool print(brenvix_terminal *d, unsigned char c) {
  if (c < 0x80) return put(d, &c, 1, 1);
  if (d->chlen > 0) {  // a byte that follows, as flushing saw
    d->ch[d->chlen++] = c;
    if (d->chlen < d->chneed) return true;
    if (character(d)) return true;
    d->chlen--;
    return false;
  }
  int need = utf8len(c);
  if (need == 1) return put(d, &c, 1, 1);
  d->ch[0] = c;
  d->chlen = 1;
  d->chneed = need;
  return true;
}

// ---- The parser's actions.

// Takes one byte; false, with the byte not taken, when it needs room that
// is not there. What succeeded before the failure is kept, so that taking
// the byte again goes on from there.
bool step(brenvix_terminal *d, unsigned char c) {
  if (d->chlen > 0 && !(d->st == GROUND && follows(d, c)) && !flushbytes(d)) return false;
  unsigned char st = d->st;
  if (st != GROUND && d->seqlen >= DRAWSEQ && (c & 0xc0) != 0x80) st = GROUND;
  unsigned char t = trans.t[st][c];
  int action = t & 15, next = t >> 4;
  if (action == TEXT) {
    st = GROUND;
    t = trans.t[GROUND][c];
    action = t & 15;
    next = STAY;
  }
  switch (action) {
    case PRINT:
      if (!print(d, c)) return false;
      break;
    case EXECUTE:
      if (!execute(d, c)) return false;
      break;
    case COLLECT:
      if (!d->inter) d->inter = c;
      break;
    case MARK:
      d->priv = c;
      break;
    case PARAM:
      if (c == ';' || c == ':') {
        if (d->np <= NPARAM) d->np++;  // past NPARAM: not counted
        if (d->np <= NPARAM) d->param[d->np - 1] = 0;
      } else if (d->np <= NPARAM) {
        int &p = d->param[d->np - 1];
        if (p < 65535) p = p * 10 + (c - '0');
      }
      break;
    case ESCFINAL:
      if (!escfinal(d, c)) return false;
      break;
    case CSIFINAL:
      if (!csifinal(d, c)) return false;
      break;
    default:
      break;
  }
  if (next != STAY) {
    if (next == ESCAPE || next == CSIENTRY) {
      d->priv = d->inter = 0;
      d->np = 1;
      d->param[0] = 0;
    }
    if (next == ESCAPE) d->seqlen = 0;
    st = (unsigned char)next;
  }
  if (st != GROUND) d->seqlen++;
  d->st = st;
  return true;
}

// Text written at the line's end, the common case, in a block: printable
// ASCII, and whole UTF-8 characters one column wide.
size_t plain(brenvix_terminal *d, const unsigned char *s, size_t n) {
  int at = slot(d, d->y, d->x);
  if (d->away || d->insert || (d->vert && d->y > 0) || at < d->hi || at < d->wr) return 0;
  size_t k = 0;
  int i = at, end = at + d->cols - d->x;
  while (k < n && i < end) {
    for (; k < n && i < end && s[k] >= 0x20 && s[k] < 0x7f; k++, i++) {
      struct cell &e = d->cell[i];
      e.b[0] = s[k];
      e.n = 1;
      e.f = 0;
    }
    if (k == n || i == end) break;
    int need = utf8len(s[k]), j = 1;
    if (need == 1 || k + (size_t)need > n) break;
    while (j < need && fits(s[k], j, s[k + (size_t)j])) j++;
    if (j < need) break;
    unsigned cp = decode(s + k, need);
    if (cp < 0xa0 || columns(d, cp) != 1) break;
    struct cell &e = d->cell[i++];
    memcpy(e.b, s + k, (size_t)need);
    e.n = (unsigned char)need;
    e.f = 0;
    k += (size_t)need;
  }
  if (i > at) {
    d->x += i - at;
    touched(d, i);
  }
  return k;
}

}  // namespace

int brenvix_terminal_open(brenvix_terminal **tp, int rows, int cols) {
  if (tp == nullptr) return BRENVIX_ENULL;
  *tp = nullptr;
  if (rows < 1 || rows > 65535 || cols < 1 || cols > 65535) return BRENVIX_ESIZE;
  if (cols > LINECELLS) cols = LINECELLS;
  int hrows = LINECELLS / cols < rows ? LINECELLS / cols : rows;
  size_t ncells = (size_t)hrows * (size_t)cols;
  brenvix_terminal *d = (brenvix_terminal *)malloc(sizeof *d + ncells * sizeof(struct cell));
  if (d == nullptr) return BRENVIX_ENOMEM;
  d->cell = (struct cell *)(d + 1);
  memset(d->cell, 0, ncells * sizeof(struct cell));
  memset(d->seen, 0, sizeof d->seen);
  d->rows = rows;
  d->cols = cols;
  d->hrows = hrows;
  d->hi = 0;
  newline(d);
  d->x = 0;
  d->lineno = 0;
  d->settled = d->ended = false;
  reset(d);
  d->st = GROUND;
  d->seqlen = d->chlen = d->chneed = 0;
  d->priv = d->inter = 0;
  d->np = 1;
  d->param[0] = 0;
  d->off = d->len = d->rlen = 0;
  *tp = d;
  return BRENVIX_OK;
}

void brenvix_terminal_close(brenvix_terminal *d) { free(d); }

int brenvix_terminal_feed(brenvix_terminal *d, const void *data, size_t n, size_t *taken) {
  if (d == nullptr || taken == nullptr || (data == nullptr && n > 0)) return BRENVIX_ENULL;
  *taken = 0;
  if (d->ended) return BRENVIX_EENDED;
  const unsigned char *u = (const unsigned char *)data;
  size_t i = 0;
  while (i < n) {
    if (d->st == GROUND && d->chlen == 0) {
      size_t k = plain(d, u + i, n - i);
      if (k > 0) {
        d->settled = false;
        i += k;
        continue;
      }
    }
    if (!step(d, u[i])) break;
    d->settled = false;
    i++;
  }
  *taken = i;
  return BRENVIX_OK;
}

int brenvix_terminal_output(const brenvix_terminal *d, const char **data, size_t *n) {
  if (d == nullptr || data == nullptr || n == nullptr) return BRENVIX_ENULL;
  *data = d->out + d->off;
  *n = (size_t)(d->len - d->off);
  return BRENVIX_OK;
}

int brenvix_terminal_take(brenvix_terminal *d, size_t n) {
  if (d == nullptr) return BRENVIX_ENULL;
  if (n > (size_t)(d->len - d->off)) return BRENVIX_ERANGE;
  d->off += (int)n;
  if (d->off == d->len) d->off = d->len = 0;
  // The bytes not yet taken move to the front when room is wanted.
  if (d->off > OUTMAX / 2) {
    memmove(d->out, d->out + d->off, (size_t)(d->len - d->off));
    d->len -= d->off;
    d->off = 0;
  }
  pump(d);
  return BRENVIX_OK;
}

namespace {

// Not inside a sequence or string: a cut there changes nothing, pause or
// not.
bool due(const brenvix_terminal *d) {
  return !d->settled && !d->ended && d->st == GROUND && target(d) > d->wr;
}

}  // namespace

int brenvix_terminal_due(const brenvix_terminal *d) {
  if (d == nullptr) return BRENVIX_ENULL;
  return due(d);
}

int brenvix_terminal_pending(const brenvix_terminal *d) {
  if (d == nullptr) return BRENVIX_ENULL;
  return d->len > d->off || d->chlen > 0 || target(d) > d->wr;
}

int brenvix_terminal_settle(brenvix_terminal *d) {
  if (d == nullptr) return BRENVIX_ENULL;
  if (due(d)) {
    d->settled = true;
    pump(d);
  }
  return BRENVIX_OK;
}

int brenvix_terminal_answers(const brenvix_terminal *d, const char **data, size_t *n) {
  if (d == nullptr || data == nullptr || n == nullptr) return BRENVIX_ENULL;
  *data = d->reply;
  *n = (size_t)d->rlen;
  return BRENVIX_OK;
}

int brenvix_terminal_answered(brenvix_terminal *d, size_t n) {
  if (d == nullptr) return BRENVIX_ENULL;
  if (n > (size_t)d->rlen) return BRENVIX_ERANGE;
  memmove(d->reply, d->reply + n, (size_t)d->rlen - n);
  d->rlen -= (int)n;
  return BRENVIX_OK;
}

int brenvix_terminal_end(brenvix_terminal *d) {
  if (d == nullptr) return BRENVIX_ENULL;
  d->ended = true;
  d->st = GROUND;
  pump(d);
  return BRENVIX_OK;
}
