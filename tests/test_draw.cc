// The line editor of -a: device output shapes, the writes they give, and
// what must hold wherever the client's output is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brenvix.h"
#include "drawcheck.h"

namespace {

#define E "\033"

// A run's writes as text: the writes made after one piece joined by "|",
// each piece's group closed by "/", then the writes after the end.
std::string shown(const std::vector<std::string> &pieces, bool more = false) {
  std::string s;
  std::vector<size_t> cuts;
  for (size_t k = 0; k < pieces.size(); k++) {
    if (k > 0) cuts.push_back(s.size());
    s += pieces[k];
  }
  drawresult r = drawrun(s, cuts, 0, more);
  EXPECT_EQ(drawbad(s, cuts, r, true, false), nullptr) << s;
  std::string out;
  size_t group = 0;
  for (auto &w : r.w) {
    for (; group < w.piece; group++) out += "/";
    if (!out.empty() && out.back() != '/') out += "|";
    out += w.b;
  }
  for (; group < pieces.size(); group++) out += "/";
  return out;
}

std::string printable(const std::string &s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == 0x1b) o += "<E>";
    else if (c == '\r') o += "<CR>";
    else if (c == '\n') o += "<LF>";
    else if (c == '\b') o += "<BS>";
    else if (c < 0x20 || c == 0x7f) o += "<" + std::to_string(c) + ">";
    else o += (char)c;
  }
  return o;
}

struct Case {
  const char *name;
  std::vector<std::string> in;
  const char *want;
};

const Case cases[] = {
    // The option's examples.
    {"colour", {E "[1;32mUP" E "[m down\n"}, "UP down\n/"},
    {"backspace overwrite", {"abc\b\bXY\n"}, "aXY\n/"},
    {"backspace keeps what follows", {"abc\b\bX\n"}, "aXc\n/"},
    {"erase after CR", {"long text here\rshort" E "[K\n"}, "short\n/"},
    {"echo with cursor-left", {"s " E "[1Dh " E "[1Do " E "[1Dw " E "[1D\n"}, "show \n/"},
    {"echo keystroke by keystroke",
     {"s " E "[1D", "h " E "[1D", "o " E "[1D", "w " E "[1D", "\n"},
     "s/h/o/w/ \n/"},
    // Device shapes: what is removed, and prompts that arrive at once.
    {"title with BEL", {E "]0;admin@sw1: ~\007sw1$ "}, "sw1$ /"},
    {"title with ST", {E "]2;sw1" E "\\sw1> "}, "sw1> /"},
    {"bracketed paste", {E "[?2004huser@host:~$ ", "ls\r\n" E "[?2004l\r"}, "user@host:~$ /ls\r\n/"},
    {"keypad mode", {E "[?1h" E "=router# "}, "router# /"},
    {"charset", {E "(B" E ")0" E "(0lq" E "(B ok\n"}, "lq ok\n/"},
    {"hidden cursor and save-cursor", {E "[?25l" E "7Password: " E "[?25h"}, "Password: /"},
    {"table forms still present", {"a" E "[0mb" E "Ec" E "[2J" E "[1;1Hd" E "8\n"}, "abcd\n/"},
    {"UTF-8 prompt", {"\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: "},
     "\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: /"},
    {"UTF-8 split inside a character", {"\xd0\x9f\xd0", "\xb0\xd1", "\x80"},
     "\xd0\x9f/\xd0\xb0/\xd1\x80/"},
    {"UTF-8 cut short at the end", {"ab\xd0\x9f\xd0"}, "ab\xd0\x9f/\xd0"},
    {"UTF-8 cells overwritten", {"ab\b\b\xd0\x9f\xd0\xa0\n\xd0\x9f\xd0\xa0\xd0\x98\rab\n"},
     "\xd0\x9f\xd0\xa0\n|ab\xd0\x98\n/"},
    {"CR redraw", {"Router#sh\rRouter#show\n"}, "Router#show\n/"},
    {"IOS spaces and backspaces", {"Router>   \b\b\b", "show\n"}, "Router>/show\n/"},
    {"Junos redraw whole", {"user@sw> show   \b\b\bver\n"}, "user@sw> showver\n/"},
    {"cursor left and right", {"abcdef" E "[3DX" E "[1CY\n"}, "abcXeY\n/"},
    {"cursor right past the end", {"ab" E "[3Cc\n"}, "ab   c\n/"},
    {"erase whole line", {"old" E "[2K\rnew\n"}, "new\n/"},
    {"erase whole line keeps the column", {"old" E "[2Knew\n"}, "   new\n/"},
    {"erase to the cursor", {"abcdef" E "[3D" E "[1K\n"}, "    ef\n/"},
    {"erase from the cursor, 0K", {"abcdef" E "[3D" E "[0K\n"}, "abc\n/"},
    {"pager erased, whole", {"--More--\r        \rnext line\r\n"}, "next line\r\n/"},
    // The prompt went out while the pager waited for a key; it stays.
    {"pager erased after its prompt went", {"--More--", "\r        \rnext line\r\n"},
     "--More--/next line\r\n/"},
    // Line ends as received, one line per write.
    {"line ends", {"a\nb\r\nc\n"}, "a\n|b\r\n|c\n/"},
    {"CR CR LF is one line end", {"x\r\r\n"}, "x\r\n/"},
    {"CR then LF in the next piece", {"line\r", "\n"}, "/line\r\n/"},
    {"CR then text in the next piece", {"abc\r", "x\n"}, "/xbc\n/"},
    {"trailing CR at the end", {"abc\r"}, "/abc"},
    {"empty lines", {"\n\r\n"}, "\n|\r\n/"},
    // Control bytes and DEL.
    {"controls removed", {std::string("a\x01" "b\x7f" "c\0d\x07" "e\n", 10)}, "abcde\n/"},
    {"TAB is a cell", {"a\tb\bX\n"}, "a\tX\n/"},
    {"BS at the line's start", {"\b\bab\n"}, "ab\n/"},
    // Malformed forms, as a terminal's parser reads them.
    {"ESC inside a CSI", {"a" E "[1" E "[32mb\n"}, "ab\n/"},
    {"ESC ESC", {"ab" E E "[Dx\n"}, "ax\n/"},
    {"control inside a CSI acts", {"abc" E "[1\bDX\n"}, "aXc\n/"},
    {"CR inside a CSI", {"abc" E "[\r1CX\n"}, "aXc\n/"},
    {"LF inside a CSI", {"ab" E "[1\n2Dc\n"}, "ab\n|c\n/"},
    {"CAN cancels", {"a" E "[1\x18" "b\n"}, "ab\n/"},
    {"high byte ends a CSI", {"a" E "[1\xc3\xa9\n"}, "a\xc3\xa9\n/"},
    {"intermediate then parameter", {"abc" E "[ 1DX\n"}, "abcX\n/"},
    {"private cursor-left", {"abc" E "[?1DX\n"}, "abcX\n/"},
    {"erase with an unknown mode", {"abc\b" E "[5K\n"}, "abc\n/"},
    {"stray ST", {E "\\x\n"}, "x\n/"},
    {"strings swallow line ends", {E "]0;a\nb\007c\n"}, "c\n/"},
    {"ESC ends a string", {E "]0;a" E "[1mb\n"}, "b\n/"},
    {"DCS", {E "P1$r0m" E "\\x\n"}, "x\n/"},
    {"APC keeps its BEL", {E "_a\007b" E "\\x\n"}, "x\n/"},
    {"SOS and PM", {E "Xa" E "\\" E "^b" E "\\x\n"}, "x\n/"},
    {"unterminated string", {"ok\n" E "]0;never ends"}, "ok\n/"},
    // Split sequences.
    {"split cursor-left", {"abc" E "[", "2Dxy\n"}, "/axy\n/"},
    {"split title", {"host$ " E "]0;ti", "tle\007"}, "/host$ /"},
    {"split erase", {"abc\b\b" E "[", "K\n"}, "/a\n/"},
    {"lone ESC at the end", {"abc" E}, "/abc"},
    {"line done inside a sequence", {"one\n" E "[1"}, "one\n/"},
};

TEST(Draw, Cases) {
  for (const Case &c : cases) {
    std::string in;
    for (auto &p : c.in) in += p;
    EXPECT_EQ(printable(shown(c.in)), printable(c.want)) << c.name << ": " << printable(in);
  }
}

// A caller that holds the head of a sequence says so; the line then waits
// as for an unfinished sequence of the editor's own.
TEST(Draw, CallerHoldsMore) {
  EXPECT_EQ(shown({"name: "}, true), "/name: ");
  std::unique_ptr<struct draw> d(new struct draw);
  drawinit(d.get());
  int c;
  drawfeed(d.get(), "name: ", 6, true);
  drawnext(d.get(), &c);
  EXPECT_EQ(c, 0);
  drawfeed(d.get(), E "[2D", 4, false);
  const char *p = drawnext(d.get(), &c);
  EXPECT_EQ(std::string(p, (size_t)c), "name");
}

// Lines longer than the line's bound go out without a line end at it, and
// drawing goes on as in a new line; the cursor-right stops at it; a string
// that runs to its bound unfinished is dropped and what follows is text.
TEST(Draw, Bounds) {
  std::string x(5000, 'x');
  EXPECT_TRUE(joined(drawrun(x + "\n", {}).w) == x + "\n");
  std::vector<size_t> cuts;
  for (size_t k = 1000; k <= 5000; k += 1000) cuts.push_back(k);
  EXPECT_TRUE(joined(drawrun(x + "\ry\n", cuts).w) == x + "y\n");  // all written by then
  EXPECT_TRUE(joined(drawrun(x + "\ry\n", {}).w) ==
              std::string(DRAWLINE, 'x') + "y" + std::string(5000 - DRAWLINE - 1, 'x') + "\n");
  EXPECT_TRUE(joined(drawrun("a" E "[9999Cb\n", {}).w) == "a" + std::string(DRAWLINE - 1, ' ') + "b\n");
  std::string str = E "]0;" + x + "\n";
  EXPECT_TRUE(joined(drawrun(str, {}).w) == std::string(x.size() + 4 - DRAWSEQ, 'x') + "\n");
}

// The output area fills: feeds take part, the caller writes, nothing is
// lost. Cursor-right fills lines up to the bound from a few bytes.
TEST(Draw, OutputAreaFull) {
  std::string lines;
  for (int i = 0; i < 3000; i++) lines += "ab\n";
  std::string wide;
  for (int i = 0; i < 10; i++) wide += E "[9999C.\n";
  std::string wantwide;
  for (int i = 0; i < 10; i++) wantwide += std::string(DRAWLINE, ' ') + ".\n";
  // The area fills at every kind of step: a character, a line end, CR LF.
  std::string mixed;
  for (int i = 0; i < 3000; i++)
    mixed += std::string((size_t)(i % 5), 'a') + "\xc3\xa9\xe2\x82\xac" + (i % 2 ? "\r\n" : "\n");
  std::unique_ptr<struct draw> d(new struct draw);
  for (auto &io : {std::make_pair(lines, lines), std::make_pair(wide, wantwide),
                   std::make_pair(mixed, mixed)}) {
    drawinit(d.get());
    std::string got;
    size_t from = 0;
    int shorts = 0;
    while (from < io.first.size()) {
      size_t n = drawfeed(d.get(), io.first.data() + from, io.first.size() - from, false);
      if (from + n < io.first.size()) shorts++;
      from += n;
      int c;
      const char *p;
      while ((p = drawnext(d.get(), &c)), c > 0) {
        got.append(p, (size_t)c);
        drawtake(d.get(), (size_t)c);
      }
    }
    EXPECT_GT(shorts, 0);
    EXPECT_EQ(got, io.second);
  }

  // A line still drawn when the area is full moves to its front, cells and
  // all: ПР, stepped over, 90 bytes past the area's end, back onto Р.
  std::string full;
  for (int i = 0; i < 81; i++) full += std::string(99, 'x') + "\n";
  std::string more = E "[2C" + std::string(90, 'z') + std::string(91, '\b') + "X\n";
  EXPECT_EQ(printable(joined(drawrun(full + "\xd0\x9f\xd0\xa0\b\b" + more, {full.size() + 6}).w)),
            printable(full + "\xd0\x9fX" + std::string(90, 'z') + "\n"));
}

// How much each write takes of what is offered never changes the stream.
TEST(Draw, PartialWrites) {
  for (const Case &c : cases) {
    std::string in;
    std::vector<size_t> cuts;
    for (auto &p : c.in) {
      if (!in.empty()) cuts.push_back(in.size());
      in += p;
    }
    drawresult all = drawrun(in, cuts), part = drawrun(in, cuts, 7);
    EXPECT_EQ(drawbad(in, cuts, part, false, false), nullptr) << c.name;
    EXPECT_EQ(joined(part.w), joined(all.w)) << c.name;
  }
}

// Generated device output: text, UTF-8, TAB, colours, titles, modes,
// charsets, strings, the table's forms, erases, cursor moves, CR, BS,
// stray control bytes, in lines ended by LF or CR LF.
enum Kind { TEXT, SEQ, BACK, CR, LF, GONE };
struct Tok {
  const char *b;
  Kind k;
};
const Tok toks[] = {
    {"show", TEXT}, {"interface", TEXT}, {" ", TEXT}, {" ", TEXT}, {"up", TEXT},
    {"\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: ", TEXT}, {"\xc3\xbc", TEXT}, {"\t", TEXT},
    {"Router#", TEXT}, {"--More--", TEXT}, {"\xe2\x82\xac", TEXT},
    {E "[1;32m", SEQ}, {E "[m", SEQ}, {E "[0m", SEQ}, {E "]0;user@host: ~\007", SEQ},
    {E "]2;t" E "\\", SEQ}, {E "[?2004h", SEQ}, {E "[?2004l", SEQ}, {E "[?1h", SEQ},
    {E "=", SEQ}, {E "(B", SEQ}, {E ")0", SEQ}, {E "[?25l", SEQ}, {E "7", SEQ}, {E "8", SEQ},
    {E "[K", SEQ}, {E "[0K", SEQ}, {E "[2C", SEQ}, {E "P1$r0m" E "\\", SEQ}, {E "[2J", SEQ},
    {E "[1;1H", SEQ}, {E "E", SEQ},
    {"\b", BACK}, {"\b", BACK}, {E "[1D", BACK}, {E "[3D", BACK}, {E "[D", BACK},
    {E "[1K", BACK}, {E "[2K", BACK},
    {"\r", CR}, {"\r", CR},
    {"\x01", GONE}, {"\x7f", GONE}, {"\x07", GONE},
};

struct Gen {
  std::string s;
  std::vector<size_t> start;  // byte offset of each token
  std::vector<Kind> kind;
  void add(const char *b, Kind k) {
    start.push_back(s.size());
    kind.push_back(k);
    s += b;
  }
};

Gen generate(std::mt19937 &rng) {
  Gen g;
  int lines = (int)(rng() % 5) + 1;
  for (int l = 0; l < lines; l++) {
    int n = (int)(rng() % 14) + 1;
    for (int k = 0; k < n; k++) {
      const Tok &t = toks[rng() % (sizeof toks / sizeof toks[0])];
      g.add(t.b, t.k);
    }
    if (l + 1 < lines || rng() % 2) {
      if (rng() % 2) g.add("\r", CR);
      g.add("\n", LF);
    }
  }
  return g;
}

// The token in which byte p lies.
size_t tokat(const Gen &g, size_t p) {
  return (size_t)(std::upper_bound(g.start.begin(), g.start.end(), p) - g.start.begin()) - 1;
}

size_t tokend(const Gen &g, size_t t) { return t + 1 < g.start.size() ? g.start[t + 1] : g.s.size(); }

// A cut before byte p is held when it falls inside a sequence or right
// after a CR.
bool heldat(const Gen &g, size_t p) {
  size_t t = tokat(g, p);
  if (g.start[t] < p && g.kind[t] != TEXT) return true;
  return g.start[t] == p && t > 0 && g.kind[t - 1] == CR;
}

// Whether the drawing after a cut before p moves the cursor left or erases
// leftward before its line ends: only then can the cut change that line.
bool reachesback(const Gen &g, size_t p) {
  for (size_t t = tokat(g, p); t < g.kind.size(); t++) {
    if (g.start[t] < p) continue;  // the rest of the token the cut falls in
    if (g.kind[t] == LF) return false;
    if (g.kind[t] == BACK) return true;
    if (g.kind[t] == CR && !(t + 1 < g.kind.size() && g.kind[t + 1] == LF)) return true;
  }
  return false;
}

// The length of s without a UTF-8 character that it ends in the middle of.
size_t complete(const std::string &s) {
  size_t i = s.size();
  while (i > 0 && ((unsigned char)s[i - 1] & 0xc0) == 0x80) i--;
  if (i == 0) return s.size();
  unsigned char c = (unsigned char)s[i - 1];
  size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  return s.size() - (i - 1) < need ? i - 1 : s.size();
}

std::string lineend(const std::string &l) {
  size_t n = l.size();
  return n >= 2 && l[n - 2] == '\r' && l[n - 1] == '\n' ? "\r\n" : n >= 1 && l[n - 1] == '\n' ? "\n" : "";
}

std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v(1);
  for (char c : s) {
    v.back() += c;
    if (c == '\n') v.emplace_back();
  }
  return v;
}

// What a cut can change. Nothing written is taken back, so a cut at which
// the line's cells before the cursor go out can change that line when its
// drawing later reaches back past the cut (a CR, BS or cursor-left that
// stops at what went, an erase that cannot unwrite it). That is all it can
// change: every other line, and the line ends, are those of the uncut
// output; and the cut changes nothing at all when it falls inside a
// sequence or string or right after a CR (the line waits there), or when
// nothing after it on its line reaches back. With many cuts, the held ones
// change nothing, and a line without a cut that reaches back is that of the
// uncut output.
TEST(Draw, SplitProperty) {
  std::mt19937 rng(16);
  for (int iter = 0; iter < 400; iter++) {
    Gen g = generate(rng);
    const std::string &s = g.s;
    drawresult u = drawrun(s, {});
    ASSERT_EQ(drawbad(s, {}, u, true, false), nullptr) << printable(s);
    std::vector<std::string> ul = lines(joined(u.w));
    for (size_t p = 1; p < s.size(); p++) {
      drawresult r = drawrun(s, {p});
      const char *bad = drawbad(s, {p}, r, true, false);
      ASSERT_EQ(bad, nullptr) << bad << " at " << p << " in " << printable(s);
      std::vector<std::string> rl = lines(joined(r.w));
      ASSERT_EQ(rl.size(), ul.size()) << printable(s);
      size_t at = (size_t)std::count(s.begin(), s.begin() + (long)p, '\n');
      for (size_t l = 0; l < ul.size(); l++)
        if (l != at) {
          ASSERT_EQ(printable(rl[l]), printable(ul[l])) << "cut " << p << " in " << printable(s);
        }
      ASSERT_EQ(lineend(rl[at]), lineend(ul[at])) << "cut " << p << " in " << printable(s);
      if (heldat(g, p) || !reachesback(g, p)) {
        ASSERT_EQ(printable(joined(r.w)), printable(joined(u.w))) << "cut " << p << " in " << printable(s);
      }

      // A line drawn without edits so far is written up to the cut at
      // once, but for a UTF-8 character not yet complete.
      size_t t0 = tokat(g, p), t = t0;
      bool plain = !heldat(g, p);
      std::string text;
      while (t > 0 && g.kind[t - 1] != LF) t--;
      for (; plain && t <= t0; t++) {
        std::string b = s.substr(g.start[t], std::min(tokend(g, t), p) - g.start[t]);
        if (g.kind[t] == BACK || g.kind[t] == CR || b == E "[2C") plain = false;
        if (g.kind[t] == TEXT) text += b;
      }
      if (plain) {
        text.resize(complete(text));
        std::string want;
        for (size_t l = 0; l < at; l++) want += ul[l];
        std::string got;
        for (auto &w : r.w)
          if (w.piece == 0) got += w.b;
        ASSERT_EQ(printable(got), printable(want + text)) << "cut " << p << " in " << printable(s);
      }
    }
    for (int k = 0; k < 40; k++) {
      std::vector<size_t> cuts;
      for (size_t p = 1; p < s.size(); p++)
        if (rng() % 4 == 0) cuts.push_back(p);
      drawresult r = drawrun(s, cuts);
      ASSERT_EQ(drawbad(s, cuts, r, true, false), nullptr) << printable(s);
      ASSERT_EQ(joined(r.w), joined(drawrun(s, freecuts(s, cuts)).w)) << printable(s);
      std::vector<bool> changed(ul.size(), false);
      for (size_t p : cuts)
        if (!heldat(g, p) && reachesback(g, p))
          changed[(size_t)std::count(s.begin(), s.begin() + (long)p, '\n')] = true;
      std::vector<std::string> rl = lines(joined(r.w));
      ASSERT_EQ(rl.size(), ul.size());
      for (size_t l = 0; l < ul.size(); l++)
        if (!changed[l]) {
          ASSERT_EQ(printable(rl[l]), printable(ul[l])) << printable(s);
        }
    }
  }
}

// Any bytes, cut anywhere: the invariants, and held cuts change nothing.
TEST(Draw, AnyBytes) {
  const char alphabet[] = "\033\033\033[[]]P_^X\\;;0129?( =mDCKkhH\007\r\r\n\n\b\t\x18\x7f\x01 ax"
                          "\xc3\xa9\xe2\x82\xac\xff\x80";
  std::mt19937 rng(3);
  for (int iter = 0; iter < 3000; iter++) {
    std::string s;
    size_t n = rng() % 40 + 1;
    for (size_t k = 0; k < n; k++) s += alphabet[rng() % (sizeof alphabet - 1)];
    if (rng() % 8 == 0) s.insert(rng() % s.size(), 1, '\0');
    std::string u = joined(drawrun(s, {}).w);
    std::vector<bool> held = heldcuts(s);
    for (size_t p = 1; p < s.size(); p++) {
      drawresult r = drawrun(s, {p});
      const char *bad = drawbad(s, {p}, r, true, false);
      ASSERT_EQ(bad, nullptr) << bad << " at " << p << " in " << printable(s);
      if (held[p]) {
        ASSERT_EQ(printable(joined(r.w)), printable(u)) << "cut " << p << " in " << printable(s);
      }
    }
    std::vector<size_t> cuts;
    for (size_t p = 1; p < s.size(); p++)
      if (rng() % 3 == 0) cuts.push_back(p);
    drawresult r = drawrun(s, cuts), part = drawrun(s, cuts, iter + 1);
    ASSERT_EQ(drawbad(s, cuts, part, false, false), nullptr) << printable(s);
    ASSERT_EQ(joined(part.w), joined(r.w)) << printable(s);
    ASSERT_EQ(joined(r.w), joined(drawrun(s, freecuts(s, cuts)).w)) << printable(s);
  }
}

// The same streams as the program takes them with -a: through the output
// queue, whose table holds and cleans first, read in two pieces with all
// that may go written after each. The invariants hold at every cut, and a
// cut inside a sequence, right after a CR, or with nothing after it on its
// line that reaches back, changes nothing.
TEST(Draw, ThroughTheQueue) {
  std::mt19937 rng(61);
  for (int iter = 0; iter < 300; iter++) {
    Gen g = generate(rng);
    std::string whole = queuerun(g.s, {});
    for (size_t p = 1; p < g.s.size(); p++) {
      std::string got = queuerun(g.s, {p});
      ASSERT_FALSE(badbyte(got)) << "cut " << p << " in " << printable(g.s);
      if (heldat(g, p) || !reachesback(g, p)) {
        ASSERT_EQ(printable(got), printable(whole)) << "cut " << p << " in " << printable(g.s);
      }
    }
  }
}

// A read that fills the buffer inside a sequence the table replaces: the
// settled bytes go on to the editor, the sequence's head waits for its
// end.
TEST(Draw, FullBufferThroughTheQueue) {
  std::string x(4089, 'x');
  bool stalled = false;
  EXPECT_EQ(printable(queuerun("\033[1m" + x + "\033[0mtail\n", {}, &stalled)),
            printable(x + "\r\ntail\n"));
  EXPECT_FALSE(stalled);
}

// The end of the output through the queue, as the relay ends it: a
// character whose rest never comes is written as it came, whole or cut
// anywhere, and the run ends only once all of it went.
TEST(Draw, EndOfOutput) {
  struct {
    std::string in, want;
  } cases[] = {
      {"caf\xe9", "caf\xe9"},
      {"ok\r\n\xe2\x82", "ok\r\n\xe2\x82"},
      {"caf\xe9\033[2", "caf\xe9"},
      {"x \xd0\033[K", "x \xd0"},
  };
  for (auto &c : cases)
    for (size_t cut = 0; cut < c.in.size(); cut++) {
      bool stalled = false;
      std::vector<size_t> cuts;
      if (cut > 0) cuts.push_back(cut);
      EXPECT_EQ(printable(queuerun(c.in, cuts, &stalled)), printable(c.want)) << printable(c.in) << " cut at " << cut;
      EXPECT_FALSE(stalled) << printable(c.in) << " cut at " << cut;
    }
}

}  // namespace
