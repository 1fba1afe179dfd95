// The line editor of -a: device output shapes and the lines a terminal
// shows for them, its answers, and what must hold wherever the output is
// cut and whenever the client pauses.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brenvix.h"
#include "drawcheck.h"
#include "reffilter.h"

namespace {

#define E "\033"
const char *const PAUSE = "~";  // in a case's pieces: the client is quiet here

// A case's pieces as one output with its plan: cut between the pieces,
// and a settle where a pause stands.
std::string planned(const std::vector<std::string> &pieces, drawplan *p) {
  std::string s;
  for (auto &x : pieces) {
    if (x == PAUSE) {
      p->pauses.push_back(s.size());
      continue;
    }
    if (!s.empty() && (p->cuts.empty() || p->cuts.back() != s.size())) p->cuts.push_back(s.size());
    s += x;
  }
  return s;
}

struct Case {
  const char *name;
  std::vector<std::string> in;
  const char *want;
  int rows = 24, cols = 132;
};

const Case cases[] = {
    // Sequences that change nothing a line shows go, whole.
    {"colour", {E "[1;32mUP" E "[m down\n"}, "UP down\r\n"},
    {"colour prompt", {E "[1;32mR1" E "[0m# "}, "R1# "},
    {"ls in colour",
     {E "[0m" E "[01;34mbin" E "[0m  " E "[01;36mlib" E "[0m  notes.txt\r\n"},
     "bin  lib  notes.txt\r\n"},
    {"title with BEL", {E "]0;admin@sw1: ~\007sw1$ "}, "sw1$ "},
    {"title with ST", {E "]2;sw1" E "\\sw1> "}, "sw1> "},
    {"bracketed paste", {E "[?2004huser@host:~$ ls\r\n" E "[?2004l\r"}, "user@host:~$ ls\r\n"},
    {"keypad mode and charset", {E "[?1h" E "=" E "(B" E ")0" E "(0lq" E "(B ok\r\n"}, "lq ok\r\n"},
    {"hidden cursor and save-cursor", {E "[?25l" E "7Password: " E "[?25h"}, "Password: "},
    {"the bell goes", {"a\007b\r\n"}, "ab\r\n"},
    {"controls and DEL go", {std::string("a\x01" "b\x7f" "c\0d\r\n", 9)}, "abcd\r\n"},
    {"C1 in UTF-8 goes", {"a\xc2\x85" "b\r\n"}, "ab\r\n"},
    // Line edits.
    {"backspace overwrite", {"abc\b\bXY\r\n"}, "aXY\r\n"},
    {"backspace keeps what follows", {"abc\b\bX\r\n"}, "aXc\r\n"},
    {"erase after CR", {"long text here\rshort" E "[K\r\n"}, "short\r\n"},
    {"echo with cursor-left", {"s " E "[1Dh " E "[1Do " E "[1Dw " E "[1D\r\n"}, "show\r\n"},
    {"IOS spaces and backspaces", {"Router>   \b\b\bshow\r\n"}, "Router>show\r\n"},
    {"cursor left and right", {"abcdef" E "[3DX" E "[1CY\r\n"}, "abcXeY\r\n"},
    {"cursor right past the end", {"ab" E "[3Cc\r\n"}, "ab   c\r\n"},
    {"DCH: history recall of a shorter line", {"$ echo first\b\b\b\b\bd" E "[4P\r\n"},
     "$ echo d\r\n"},
    {"CHA redraws a bar", {" 10%" E "[1G 20%" E "[1G100%\r\n"}, "100%\r\n"},
    {"HPA", {"abc" E "[2`X\r\n"}, "aXc\r\n"},
    {"ECH", {"abcdef\r" E "[3X\r\n"}, "   def\r\n"},
    {"ICH", {"abef\b\b" E "[2@cd\r\n"}, "abcdef\r\n"},
    {"insert mode", {"abef\b\b" E "[4hcd" E "[4lX\r\n"}, "abcdXf\r\n"},
    {"erase to the cursor", {"abcdef" E "[3D" E "[1K\r\n"}, "    ef\r\n"},
    {"erase whole line keeps the column", {"old" E "[2Knew\r\n"}, "   new\r\n"},
    {"save and restore", {"abc" E "7def" E "8X" E "[sY" E "[uZ\r\n"}, "abcXZf\r\n"},
    {"save, region, restore", {"Router> " E "7" E "[1;24r" E "8show\r\n"}, "Router> show\r\n"},
    {"TAB to the next stop", {"a\tb\r\n"}, "a       b\r\n"},
    {"TAB over cells", {"kl\r\tZ\r\n"}, "kl      Z\r\n"},
    // Cells.
    {"wide characters", {"\xe6\x97\xa5\xe6\x9c\xac\b\bX\r\n"}, "\xe6\x97\xa5X\r\n"},
    {"right half overwritten", {"\xe6\x97\xa5\xe6\x9c\xac\bX\r\n"}, "\xe6\x97\xa5 X\r\n"},
    {"combining mark joins its cell", {"ae\xcc\x81\bx\r\n"}, "ax\r\n"},
    {"combining mark kept", {"e\xcc\x81!\r\n"}, "e\xcc\x81!\r\n"},
    {"combining mark at the start goes", {"\xcc\x81" "a\r\n"}, "a\r\n"},
    {"bytes not UTF-8 are a cell each", {"\xe6\x97\b\bXY\xff\b!\r\n"}, "XY!\r\n"},
    {"a lead byte cut short", {"ab\xc3(\r\n"}, "ab\xc3(\r\n"},
    {"a lead byte at the end", {"caf\xe9"}, "caf\xe9"},
    {"a lead byte alone at the end", {"caf", PAUSE, "\xe9"}, "caf\xe9"},
    // Lines end where the cursor leaves them.
    {"bare LF keeps the column", {"abc\ndef\r\n"}, "abc\r\n   def\r\n"},
    {"newline mode", {E "[20habc\ndef\r\n"}, "abc\r\ndef\r\n"},
    {"empty lines", {"\r\n\r\n"}, "\r\n\r\n"},
    {"cursor position", {"abc" E "[5;3Hxy\r\n"}, "abc\r\n  xy\r\n"},
    {"home", {"abc" E "[Hxy\r\n"}, "abc\r\nxy\r\n"},
    {"VPA", {"abc" E "[10dxy"}, "abc\r\n   xy"},
    {"clear screen", {"abc" E "[2Jxy\r\n"}, "abc\r\n   xy\r\n"},
    {"clear", {"$ clear\r\n" E "[H" E "[2J$ "}, "$ clear\r\n$ "},
    {"next line", {"abc" E "Edef\r\n"}, "abc\r\ndef\r\n"},
    {"cursor up out of the line", {"abc" E "[Axy\r\n"}, "abc\r\n   xy\r\n"},
    {"cursor down out of the line", {"abc" E "[2Bxy\r\n"}, "abc\r\n   xy\r\n"},
    {"a move with nothing drawn", {"abc" E "[5;1H"}, "abc"},
    {"a line feed while away", {"abc" E "[5;1H\n\nxy\r\n"}, "abc\r\nxy\r\n"},
    {"a restore into a finished line", {"ab" E "7\r\ncd" E "8X\r\n"}, "ab\r\ncd\r\n  X\r\n"},
    {"reset", {"abc" E "cxy"}, "abc\r\nxy"},
    // Strings and malformed sequences, as a terminal's parser reads them.
    {"strings swallow line ends", {E "]0;a\nb\007c\r\n"}, "c\r\n"},
    {"ESC ends a string", {E "]0;a" E "[1mb\r\n"}, "b\r\n"},
    {"DCS", {E "P1$r0m" E "\\x\r\n"}, "x\r\n"},
    {"APC keeps its BEL", {E "_a\007b" E "\\x\r\n"}, "x\r\n"},
    {"SOS and PM", {E "Xa" E "\\" E "^b" E "\\x\r\n"}, "x\r\n"},
    {"unterminated string", {"ok\r\n" E "]0;never ends"}, "ok\r\n"},
    {"ESC inside a CSI", {"a" E "[1" E "[32mb\r\n"}, "ab\r\n"},
    {"ESC ESC", {"ab" E E "[Dx\r\n"}, "ax\r\n"},
    {"control inside a CSI acts", {"abc" E "[1\bDX\r\n"}, "aXc\r\n"},
    {"CR inside a CSI", {"abc" E "[\r1CX\r\n"}, "aXc\r\n"},
    {"CAN cancels", {"a" E "[1\x18" "b\r\n"}, "ab\r\n"},
    {"high byte ends a CSI", {"a" E "[1\xc3\xa9\r\n"}, "a\xc3\xa9\r\n"},
    {"intermediate then parameter", {"abc" E "[ 1DX\r\n"}, "abcX\r\n"},
    {"private cursor-left", {"abc" E "[?1DX\r\n"}, "abcX\r\n"},
    {"stray ST", {E "\\x\r\n"}, "x\r\n"},
    // The window: its width, pending wrap, a wrapped line's rows.
    {"readline's wrap", {"$ abcdefgh \rij\r\n"}, "$ abcdefghij\r\n", 24, 10},
    {"a full row then CR LF", {"0123456789\r\nx\r\n"}, "0123456789\r\nx\r\n", 24, 10},
    {"backspace from a pending wrap", {"0123456789\bX\r\n"}, "01234567X9\r\n", 24, 10},
    {"CR goes to the cursor's row", {"0123456789abc\rX\r\n"}, "0123456789Xbc\r\n", 24, 10},
    {"editing a wrapped line's first row", {"$ abcdefghij" E "[AXY" E "[B\r\n"},
     "$ XYcdefghij\r\n", 24, 10},
    {"a row come to by a line feed is a line of its own", {"0123456789abc" E "[A\nX\r\n"},
     "0123456789\r\nabcX\r\n", 24, 10},
    {"readline clears the wrapped row and comes back",
     {"$ abcdefghij" E "[A" E "[9C" E "[K\r\n\r" E "[K" E "[A" E "[9CX\r\nout\r\n"},
     "$ abcdefgX\r\nout\r\n", 24, 10},
    {"backspacing across the wrap",
     {"$ abcdefghij\b\b" E "[K" E "[A" E "[9C" E "[K\r\nout\r\n"}, "$ abcdefg\r\nout\r\n", 24, 10},
    {"autowrap off", {E "[?7labcdefg\r\n"}, "abcdg\r\n", 24, 5},
    {"a wide character at the last column wraps", {"abcd\xe6\x97\xa5\r\n"}, "abcd \xe6\x97\xa5\r\n", 24,
     5},
    {"wrapping past the last row", {"abcdefghijkl\rX\r\n"}, "abcdefghijXl\r\n", 2, 5},
    // The client pauses: the line as drawn goes out, and what is written
    // is never taken back.
    {"a prompt, its last blank with it", {"Password: ", PAUSE}, "Password: "},
    {"blanks after the cursor wait", {"abc   \b\b\b", PAUSE, "def\r\n"}, "abcdef\r\n"},
    {"keystroke echo with pauses",
     {"s " E "[1D", PAUSE, "h " E "[1D", PAUSE, "o " E "[1D", PAUSE, "w " E "[1D", PAUSE, "\r\n"},
     "show\r\n"},
    {"an edit reaches back", {"abcdef", PAUSE, "\rX\r\n"}, "abcdef\r\nXbcdef\r\n"},
    {"rewriting what a cell holds", {"abcdef", PAUSE, "\rabcdefgh\r\n"}, "abcdefgh\r\n"},
    {"a typo fixed later", {"$ ecoh", PAUSE, "\b\bho one\r\n"}, "$ ecoh\r\n$ echo one\r\n"},
    {"pager prompt erased",
     {"--More--", PAUSE, "\r        \rdescription uplink to core\r\n"},
     "--More--\r\ndescription uplink to core\r\n"},
    {"progress redrawn", {" 10%", PAUSE, "\r 20%", PAUSE, "\r100%\r\n"}, " 10%\r\n 20%\r\n100%\r\n"},
    {"history recall after a pause", {"$ echo first", PAUSE, "\b\b\b\b\bd" E "[K\r\n"},
     "$ echo first\r\n$ echo d\r\n"},
    {"an erase of blanks is no edit", {"ab", PAUSE, E "[K\r\n"}, "ab\r\n"},
    {"writing into blanks given out", {"abc" E "[5C", PAUSE, E "[3DX\r\n"},
     "abc     \r\nabc  X\r\n"},
    {"a wrapped line given out, then split", {"0123456789abc", PAUSE, E "[A\nX\r\n"},
     "0123456789abc\r\n0123456789\r\nabcX\r\n", 24, 10},
    {"a wide character cut after a pause", {"\xe6\x97\xa5", PAUSE, "\bX\r\n"},
     "\xe6\x97\xa5\r\n X\r\n"},
    {"a pause inside a sequence", {"abc" E "[", PAUSE, "2Dxy\r\n"}, "axy\r\n"},
    {"a pause inside a title", {"$ " E "]0;ti", PAUSE, "tle\007", PAUSE, "ls\r\n"}, "$ ls\r\n"},
    {"a pause inside a character", {"ab\xd0", PAUSE, "\x9f\r\n"}, "ab\xd0\x9f\r\n"},
    {"a pause after a CR", {"abc\r", PAUSE, "\n"}, "abc\r\n"},
    {"the pending line moves on", {"abc" E "[5;1H", PAUSE, "xy\r\n"}, "abc\r\nxy\r\n"},
};

void expectcase(const Case &c) {
  drawplan p;
  p.rows = c.rows;
  p.cols = c.cols;
  std::string s = planned(c.in, &p);
  drawresult r = drawrun(s, p);
  const char *bad = drawbad(s, r);
  EXPECT_EQ(bad, nullptr) << c.name << ": " << bad;
  EXPECT_EQ(shown(r.all()), shown(c.want)) << c.name << ": " << shown(s);
  // The same through the queue, to the end the relay makes.
  bool stalled = false;
  EXPECT_EQ(shown(queuerun(s, p, &stalled)), shown(c.want)) << c.name << " through the queue";
  EXPECT_FALSE(stalled) << c.name;
  // Every write before the end is a whole line, but for a settle's or
  // a full line area's.
  if (p.pauses.empty() && (size_t)c.rows * (size_t)c.cols > s.size()) {
    for (auto &w : r.w) {
      if (w.piece <= p.cuts.size()) {
        EXPECT_EQ(w.b.back(), '\n') << c.name;
      }
    }
  }
}

TEST(Draw, Cases) {
  for (const Case &c : cases) expectcase(c);
}

// How much each write takes of what is offered, and where the output is
// cut, change nothing without a pause.
TEST(Draw, CutsAndPartialWrites) {
  for (const Case &c : cases) {
    drawplan p;
    p.rows = c.rows;
    p.cols = c.cols;
    std::string s = planned(c.in, &p);
    std::string want = drawrun(s, p).all();
    p.pauses.clear();
    std::string quiet = drawrun(s, p).all();
    for (size_t cut = 1; cut < s.size(); cut++) {
      drawplan q = p;
      q.cuts = {cut};
      q.part = (uint32_t)cut;
      drawresult r = drawrun(s, q);
      ASSERT_EQ(drawbad(s, r), nullptr) << c.name;
      ASSERT_EQ(shown(r.all()), shown(quiet)) << c.name << " cut at " << cut;
    }
    if (std::find(c.in.begin(), c.in.end(), PAUSE) == c.in.end()) {
      EXPECT_EQ(quiet, want) << c.name;
    }
  }
}

// The answers a terminal gives, and the position it tells: the window's
// last row and the cursor's column.
TEST(Draw, Answers) {
  struct {
    const char *in, *want;
    int rows, cols;
  } cases[] = {
      {E "[6n", E "[24;1R", 24, 132},
      {"abc" E "[6n", E "[24;4R", 24, 132},
      {E "[999;999H" E "[6n", E "[50;511R", 50, 511},
      {"0123456789" E "[6n", E "[24;10R", 24, 10},
      {"0123456789ab" E "[6n", E "[24;3R", 24, 10},
      {E "[c" E "[0c", E "[?1;2c" E "[?1;2c", 24, 132},
      {E "[5n", E "[0n", 24, 132},
      {E "[>c" E "[?6n" E "[ c", "", 24, 132},
  };
  for (auto &c : cases) {
    drawplan p;
    p.rows = c.rows;
    p.cols = c.cols;
    drawresult r = drawrun(c.in, p);
    EXPECT_EQ(shown(r.answers), shown(c.want)) << shown(c.in);
    // Split inside the query, the same answer.
    p.cuts = {2};
    EXPECT_EQ(shown(drawrun(c.in, p).answers), shown(c.want)) << shown(c.in);
  }
  // A client that asks without end gets the answers that fit, and its
  // output still flows.
  std::string many;
  for (int i = 0; i < 1000; i++) many += E "[6nx";
  drawresult r = drawrun(many + "\r\n");
  EXPECT_GT(r.answers.size(), 0u);
  EXPECT_EQ(r.all(), std::string(1000, 'x') + "\r\n");
}

// What a line cannot hold: a line longer than the line area goes out as
// it stands and goes on; a string longer than its bound is dropped and
// what follows is text; the output area fills and feeds take part.
TEST(Draw, Bounds) {
  std::string x(20000, 'x');
  drawplan wide;
  wide.rows = 2;
  wide.cols = 65535;  // the area holds one row of 16384
  EXPECT_TRUE(drawrun(x + "\r\n", wide).all() == x + "\r\n");
  EXPECT_TRUE(drawrun(x + "\r\n").all() == x + "\r\n");
  // After the area's flush, a CR edits what the area still holds.
  std::string cut = drawrun(x + "\ry\r\n", wide).all();
  EXPECT_TRUE(cut == std::string(16384, 'x') + "y" + std::string(20000 - 16385, 'x') + "\r\n");
  std::string str = E "]0;" + x + "\r\n";
  EXPECT_TRUE(drawrun(str).all() == std::string(x.size() + 4 - 4096, 'x') + "\r\n");

  std::string lines, wantlines;
  // The area fills at every kind of step: a character of each length, a
  // line end.
  for (int i = 0; i < 3000; i++)
    lines += std::string((size_t)(i % 7), 'a') + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\n";
  wantlines = lines;
  // A few bytes that become many: a column, a bare LF's column.
  std::string spread, wantspread;
  for (int i = 0; i < 400; i++) {
    spread += E "[131G.\n\r";
    wantspread += std::string(130, ' ') + ".\r\n";
  }
  for (auto &io : {std::make_pair(lines, wantlines), std::make_pair(spread, wantspread)}) {
    brenvix_terminal *d;
    ASSERT_EQ(brenvix_terminal_open(&d, 24, 132), BRENVIX_OK);
    std::string got;
    size_t from = 0;
    int shorts = 0;
    while (from < io.first.size()) {
      size_t n;
      brenvix_terminal_feed(d, io.first.data() + from, io.first.size() - from, &n);
      if (from + n < io.first.size()) shorts++;
      from += n;
      const char *p;
      for (size_t c; (c = termline(d, &p)) > 0;) {
        got.append(p, c);
        brenvix_terminal_take(d, c);
      }
    }
    brenvix_terminal_close(d);
    EXPECT_GT(shorts, 0);
    EXPECT_TRUE(got == io.second);
  }
}

// A settle with the output area full gives out the rest as room comes,
// and is not due again meanwhile.
TEST(Draw, SettleIntoAFullArea) {
  brenvix_terminal *d;
  ASSERT_EQ(brenvix_terminal_open(&d, 24, 132), BRENVIX_OK);
  std::string all;
  for (int i = 0; i < 160; i++) all += std::string(100, 'a') + "\r\n";
  all += std::string(3000, 'p');
  // The lines fill the area but for a few bytes; then the settle.
  size_t took;
  brenvix_terminal_feed(d, all.data(), all.size(), &took);
  ASSERT_EQ(took, all.size());
  std::string got;
  const char *p;
  EXPECT_EQ(brenvix_terminal_due(d), 1);
  brenvix_terminal_settle(d);
  EXPECT_EQ(brenvix_terminal_due(d), 0);
  for (size_t c; (c = termline(d, &p)) > 0;) {
    got.append(p, c);
    brenvix_terminal_take(d, c);
  }
  EXPECT_EQ(brenvix_terminal_pending(d), 0);
  brenvix_terminal_close(d);
  EXPECT_TRUE(got == all);
}

// Generated device output: text, UTF-8, wide characters, TAB, colours,
// titles, modes, strings, erases, edits, cursor moves, positions, CR, BS,
// stray control bytes and queries, in lines ended by LF or CR LF.
const char *const toks[] = {
    "show", "interface", " ", "  ", "up", "\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: ",
    "\xc3\xbc", "\t", "Router#", "--More--", "\xe2\x82\xac", "\xe6\x97\xa5", "e\xcc\x81",
    E "[1;32m", E "[m", E "[0m", E "]0;user@host: ~\007", E "]2;t" E "\\", E "[?2004h",
    E "[?1h" E "=", E "(B", E "[?25l", E "7", E "8", E "[s", E "[u", E "[K", E "[1K", E "[2K",
    E "[2C", E "[3G", E "[2X", E "[P", E "[2@", E "[4h", E "[4l", E "P1$r0m" E "\\", E "[2J",
    E "[1;1H", E "[5;3H", E "E", E "[A", E "[B", E "[6n", E "[c", "\b", "\b", E "[1D", E "[3D",
    "\r", "\r", "\x01", "\x7f", "\x07", "\xff", "\xc3"};

std::string generate(std::mt19937 &rng) {
  std::string s;
  int lines = (int)(rng() % 5) + 1;
  for (int l = 0; l < lines; l++) {
    int n = (int)(rng() % 14) + 1;
    for (int k = 0; k < n; k++) s += toks[rng() % (sizeof toks / sizeof toks[0])];
    if (l + 1 < lines || rng() % 2) s += rng() % 3 ? "\r\n" : "\n";
  }
  return s;
}

// The same run cut elsewhere, written in other shares, or through the
// queue gives the same stream and answers; with pauses, the stream
// without them stands among its lines, with no more lines replaced than
// there were pauses.
void splitproperty(const std::string &s, std::mt19937 &rng, int cols) {
  drawplan p;
  p.cols = cols;
  drawresult u = drawrun(s, p);
  ASSERT_EQ(drawbad(s, u), nullptr) << shown(s);
  std::string whole = u.all();
  for (auto &w : u.w) {
    if (w.piece == 0) {
      ASSERT_EQ(w.b.back(), '\n') << shown(s);
    }
  }
  for (size_t cut = 1; cut < s.size(); cut++) {
    drawplan q = p;
    q.cuts = {cut};
    drawresult r = drawrun(s, q);
    ASSERT_EQ(drawbad(s, r), nullptr) << shown(s);
    ASSERT_EQ(shown(r.all()), shown(whole)) << "cut " << cut << " in " << shown(s);
    ASSERT_EQ(r.answers, u.answers);
  }
  for (int k = 0; k < 10; k++) {
    drawplan q = p;
    for (size_t cut = 1; cut < s.size(); cut++)
      if (rng() % 4 == 0) q.cuts.push_back(cut);
    q.part = rng() | 1;
    drawresult r = drawrun(s, q);
    ASSERT_EQ(drawbad(s, r), nullptr) << shown(s);
    ASSERT_EQ(shown(r.all()), shown(whole)) << shown(s);
    std::string answers;
    bool stalled;
    ASSERT_EQ(shown(queuerun(s, q, &stalled, &answers)), shown(whole)) << shown(s);
    ASSERT_FALSE(stalled);
    ASSERT_EQ(answers, u.answers);
    for (size_t c : q.cuts)
      if (rng() % 3 == 0) q.pauses.push_back(c);
    drawresult z = drawrun(s, q);
    ASSERT_EQ(drawbad(s, z), nullptr) << shown(s);
    const char *bad = settledbad(whole, z.all(), q.pauses.size(), (size_t)q.rows * (size_t)q.cols);
    ASSERT_EQ(bad, nullptr) << bad << ": " << shown(s) << " gave " << shown(z.all());
    ASSERT_EQ(shown(queuerun(s, q)), shown(z.all())) << shown(s);
  }
}

TEST(Draw, SplitProperty) {
  std::mt19937 rng(22);
  for (int iter = 0; iter < 400; iter++) splitproperty(generate(rng), rng, iter % 3 ? 132 : 10);
}

// Any bytes, the same.
TEST(Draw, AnyBytes) {
  const char alphabet[] = "\033\033\033[[]]P_^X\\;;0129?( =mDCKkhHJPX@Gsu78n\007\r\r\n\n\b\t\x18\x7f\x01 ax"
                          "\xc3\xa9\xe2\x82\xac\xff\x80\xcc\x81";
  std::mt19937 rng(3);
  for (int iter = 0; iter < 1500; iter++) {
    std::string s;
    size_t n = rng() % 40 + 1;
    for (size_t k = 0; k < n; k++) s += alphabet[rng() % (sizeof alphabet - 1)];
    if (rng() % 8 == 0) s.insert(rng() % s.size(), 1, '\0');
    splitproperty(s, rng, iter % 2 ? 132 : 4);
  }
}

// The caller's locale is the caller's: the widths come from a UTF-8 one
// without touching it.
TEST(Draw, LeavesTheLocale) {
  const char *was = setlocale(LC_ALL, nullptr);
  std::string before = was ? was : "";
  EXPECT_EQ(drawrun("\xe6\x97\xa5\xe6\x9c\xac\b\bX\r\n").all(), "\xe6\x97\xa5X\r\n");
  was = setlocale(LC_ALL, nullptr);
  EXPECT_EQ(before, was ? was : "");
  EXPECT_EQ(uselocale((locale_t)0), LC_GLOBAL_LOCALE);
}

}  // namespace
