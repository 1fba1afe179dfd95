// The pacing rule, and the output queue as the relay drives it: whatever
// the reads and writes, the caller's stream is the cleaning of the whole
// client output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brenvix.h"
#include "reffilter.h"

namespace {

#define E "\033"

int count(const std::string &held) {
  char buf[BUFMAX];
  memcpy(buf, held.data(), held.size());
  buf[held.size()] = '\0';
  return pace(buf, (ssize_t)held.size());
}

struct Case {
  std::string held;
  int want;
};

TEST(Pacing, Rule) {
  const Case cases[] = {
      // Line ends: one or two bytes in any combination; a third waits.
      {"one\r\ntwo\r\n", 5}, {"two\r\n", 5}, {"\r\nok", 2}, {"ok", 2},
      {"\n", 1}, {"\r", 1}, {"\r\r\n", 2}, {"\n\n\n", 2}, {"text\n\r", 6}, {"text\r\rx", 6},
      {"a\nb\nc\n", 2},
      // Text without a stop byte goes whole.
      {"login: ", 7}, {std::string(3000, 'x'), 3000},
      // Unfinished ESC [ and ESC # sequences are held, also behind line ends.
      {"ok\r\nname: " E "[2", 4}, {"name: " E "[2", 6}, {E "[2", 0},
      {"xy" E, 2}, {E, 0}, {E "[", 0}, {"xy" E "[", 2},
      {E "[5\r\n12\r\n", 0}, {E "[\x80\x81\xff", 0}, {E "#ab", 0}, {E "#", 0},
      // Finished sequences that the cleaner does not know release all held;
      // an ESC and a digit is one of them.
      {E "[1mhi\r\nbye\r\n", 13}, {E "[5\r\nup\r\n", 9}, {E "#8x\r\ny\n", 8},
      {E "(Babc\r\nmore\r\n", 14}, {E "=", 2}, {E "7" "12;\r\n", 7}, {E "7# ", 4},
      {E "]0;title\007$ ", 12},
      // A NUL before any stop byte releases everything.
      {std::string("a\0b\r\nc\n", 7), 7},
  };
  for (const Case &c : cases) EXPECT_EQ(count(c.held), c.want) << shown(c.held);
}

TEST(Pacing, ExpectMore) {
  EXPECT_EQ(expectmore(E "[", 2), 1);
  EXPECT_EQ(expectmore(E "#", 2), 1);
  EXPECT_EQ(expectmore(E "[12;4", 6), 1);
  EXPECT_EQ(expectmore(E "[12;4H", 7), 0);
  EXPECT_EQ(expectmore(E "#5", 3), 0);
  EXPECT_EQ(expectmore(E "5", 2), 0);
  EXPECT_EQ(expectmore(E "(", 2), 0);
  EXPECT_EQ(expectmore(E "E", 2), 0);
}

TEST(Pacing, NeverAboveHeld) {
  std::mt19937 rng(1);
  const char bytes[] = {'\033', '\007', '\r', '\n', '[', '#', '5', 'a', '\0', 'x'};
  for (int i = 0; i < 20000; i++) {
    std::string s;
    size_t n = rng() % 12 + 1;
    for (size_t k = 0; k < n; k++) s += bytes[rng() % sizeof bytes];
    int c = count(s);
    ASSERT_GE(c, 0);
    ASSERT_LE(c, (int)s.size());
  }
}

TEST(Pacing, Mystrcspn) {
  EXPECT_EQ(mystrcspn("abc\ndef", "\r\n"), 3u);
  EXPECT_EQ(mystrcspn("abc", "\r\n"), 3u);
  EXPECT_EQ(mystrcspn("", "\r\n"), 0u);
  EXPECT_EQ(mystrcspn("ab\0\n", "\n"), 2u);
}

// What the caller must receive for a client output.
std::string cleaned(const std::string &out) {
  std::vector<char> b(out.begin(), out.end());
  b.push_back('\0');
  return std::string(b.data(), (size_t)refstream(b.data(), (int)out.size()));
}

// The output queue driven as the relay drives it: reads cut where cuts
// says, each as large as the room allows, and after each read up to
// `writes` writes (each taking all of the count, or with partial set
// sometimes what rng allows of it); a full
// buffer is written to before it is read into again. Then the end of the
// client's output: writes until the relay's end condition holds, and its
// last unpaced write. *fault, when given, tells of a full buffer that
// gave nothing to write (the relay would stall there) or of bytes left
// for that last write (a paced run ends with none).
std::string through(const std::string &out, const std::vector<size_t> &cuts, int writes,
                    std::mt19937 &rng, const char **fault = nullptr, bool partial = true) {
  static char buf[BUFMAX];
  struct outq *q = outopen(buf, false);
  std::string got;
  auto write = [&](int times, bool ended) {
    for (int i = 0; i < times && !outdone(q, ended); i++) {
      int c = outcount(q, ended);
      if (c == 0) break;
      int n = !partial || rng() % 4 ? c : (int)(rng() % (unsigned)c) + 1;
      got.append(outdata(q), (size_t)n);
      outtake(q, n);
    }
  };
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); k++) {
    size_t to = k < cuts.size() ? cuts[k] : out.size();
    while (from < to) {
      char *at;
      if (outroom(q, &at) == 0) {
        write(writes, false);
        if (outroom(q, &at) == 0) {
          if (fault) *fault = "a full buffer gave nothing to write";
          return got;
        }
      }
      size_t n = std::min(outroom(q, &at), to - from);
      memcpy(at, out.data() + from, n);
      outadd(q, (ssize_t)n);
      from += n;
    }
    write(writes, false);
  }
  write(1 << 20, true);
  int left = outleft(q);
  if (left > 0 && fault) *fault = "output was left for the last unpaced write";
  got.append(outdata(q), (size_t)left);
  return got;
}

// Pieces of output: the table's sequences, their heads, bare ESCs, bells,
// title strings and text, so that deletions join them across reads.
const std::vector<std::string> &pieces() {
  static const std::vector<std::string> p = {
      E "7", E "[1;24r", E "8", E "[2J", E "[2K", E "[K", E "[12;40H", E "[3;7r", E "[?25l",
      E "[7m", E "[0m", E "E", "\007", E "]0;", "title", "\030", E "[1m", E "(B", E "#8",
      E, E "[", E "[2", E "[1;2", "[", "2", "4r", "J", "K", "8", "7", ";", "m", E E "[",
      "x", "ok", "# ", "\xd0\x9f: ", "\r\n", "\n", std::string(1, '\0')};
  return p;
}

std::string generate(std::mt19937 &rng, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; k++) s += pieces()[rng() % pieces().size()];
  return s;
}

// Item by item against the whole cleaning, over every way of cutting
// short outputs into reads and random cuts of longer ones.
TEST(OutQueue, StreamIsTheWholeCleaning) {
  std::mt19937 rng(14);
  int failures = 0;
  auto check = [&](const std::string &out, const std::vector<size_t> &cuts, int writes) {
    std::string got = through(out, cuts, writes, rng), want = cleaned(out);
    if (got != want && failures++ < 5) {
      std::string at;
      for (size_t c : cuts) at += " " + std::to_string(c);
      ADD_FAILURE() << shown(out) << " cut at" << at << ", " << writes << " writes a read\n got  "
                    << shown(got) << "\n want " << shown(want);
    }
  };
  for (int i = 0; i < 4000; i++) {
    std::string out = generate(rng, rng() % 5 + 2);
    for (size_t cut = 1; cut < out.size(); cut++)
      for (int writes : {1, 1 << 20}) check(out, {cut}, writes);
  }
  for (int i = 0; i < 20000; i++) {
    std::string out = generate(rng, rng() % 30 + 2);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < out.size(); at += rng() % 6 + 1) cuts.push_back(at);
    check(out, cuts, rng() % 3 ? 1 : 1 << 20);
  }
  EXPECT_EQ(failures, 0);
}

TEST(OutQueue, SplitExamples) {
  std::mt19937 rng(0);
  struct {
    std::string out;
    std::vector<size_t> cuts;
    std::string want;
  } cases[] = {
      {"x" E E "[2J8\n", {4}, "x\n"},                    // a deletion joins across the cut
      {E "7" E "[1;24r" E "8ok", {9}, "ok"},             // the triple, the restore later
      {E "7" E "[1;24r" E E "[2K8ok", {11}, "ok"},
      {E "]0;ti" "tle\007$ ", {5}, E "]0;title\007$ "},  // the title's end stays
      {"ding\007\n", {4}, "ding\n"},
      {E "[1mhi\n" E "[Kz\n", {8}, E "[1mhi\nz\n"},
      {"a" E "[2Kb", {3}, "ab"},
      {"x" E "E", {2}, "x\r\n"},
  };
  for (auto &c : cases) EXPECT_EQ(through(c.out, c.cuts, 1, rng), c.want) << shown(c.out);
}

// A read that fills the buffer: its settled bytes go, and what may still
// change stays to be cleaned with the bytes that follow, whatever the
// pacing rule found first: a sequence the table keeps, a NUL, or its own
// hold of an ESC [ whose letter has not come. Only a buffer in which
// nothing is settled goes whole. Read as the buffer allows, with one whole
// write or many between reads.
TEST(OutQueue, FullBuffer) {
  auto times = [](const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
  };
  const std::string cases[] = {
      // A kept sequence first; the read ends inside ESC [K.
      E "[1m" + std::string(4089, 'x') + E "[K\n",
      // A kept save cursor first; ESC [0m split at the mark.
      "xxx" E "7" + times(E "[2", 1362) + E E "[0m12\r",
      // A NUL first; ESC E split at the mark.
      std::string("xx\0", 3) + std::string(4092, '\033') + "E \r",
      // The rule's own hold first; a cursor position split at the mark.
      "x" E "[5;" + times("12\r\n", 1021) + E "[12;34H version",
      // Nothing settled: it all goes, and nothing stalls.
      times(E "[2", 1400) + "x",
  };
  std::mt19937 rng(4095);
  for (const std::string &out : cases)
    for (int writes : {1, 1 << 20}) {
      const char *fault = nullptr;
      std::string got = through(out, {}, writes, rng, &fault, false), want = cleaned(out);
      size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
      size_t from = at > 20 ? at - 20 : 0;
      EXPECT_TRUE(got == want) << shown(out.substr(0, 12)) << "... " << out.size() << " bytes, "
                               << writes << " writes a read; from byte " << from << ":\n got  "
                               << shown(got.substr(from, 40)) << "\n want " << shown(want.substr(from, 40));
      EXPECT_TRUE(fault == nullptr) << fault << ": " << shown(out.substr(0, 12));
    }
}

// What is settled after the whole text arrived in one read, and what the
// next write takes.
TEST(OutQueue, SettledAndCount) {
  struct {
    std::string out;
    int settled, count;
  } cases[] = {
      {"x" E E "[", 1, 1},            // both ESCs may still join a deletion
      {"ok\r\n" E "[2", 4, 4},        // up to the unfinished sequence
      {E "7", 0, 0},                  // the save cursor may yet begin the triple
      {E "7" E "[1;2", 0, 0},
      {"a" E "7" E "[1;24r", 1, 1},   // the region is held with its save
      {E "7# ", 4, 4},                // a prompt after the save goes at once
      {E "7\xd0\x9f\xd0\xb0: ", 8, 8},
      {E "7" E "[12", 2, 2},          // the triple cannot form: the save is settled
      {E "7\007", 2, 2},              // nor after a bell joined it to what follows
      {E "[?1", 4, 0},                // settled, but the rule holds ESC [ without a letter
      {E "]0;ti", 6, 6},
      {E "[1mhi\n" E "[", 7, 7},      // all is released, up to what may change
      {"\033[1mhi\n" E "7", 7, 7},
  };
  static char buf[BUFMAX];
  struct outq *q = nullptr;
  for (auto &c : cases) {
    q = outopen(buf, false);
    char *at;
    outroom(q, &at);
    memcpy(at, c.out.data(), c.out.size());
    outadd(q, (ssize_t)c.out.size());
    EXPECT_EQ(outsettled(q, false), c.settled) << shown(c.out);
    EXPECT_EQ(outcount(q, false), c.count) << shown(c.out);
    EXPECT_EQ(outsettled(q, true), (int)outlen(q)) << shown(c.out);
  }
}

// The queue's count is the rule's over the held bytes, at most the
// settled ones, whatever came before (the queue finds the rule's letters
// and digits from the cleaner's notes instead of scanning).
TEST(OutQueue, CountIsTheRuleCapped) {
  std::mt19937 rng(3);
  static char buf[BUFMAX];
  struct outq *q = nullptr;
  for (int i = 0; i < 20000; i++) {
    q = outopen(buf, false);
    for (int k = rng() % 8 + 1; k > 0; k--) {
      std::string piece = generate(rng, rng() % 4 + 1);
      char *at;
      if (outroom(q, &at) < piece.size()) break;
      memcpy(at, piece.data(), piece.size());
      outadd(q, (ssize_t)piece.size());
      if (outlen(q) == 0) continue;
      int settled = outsettled(q, false), rule = pace(outdata(q), outlen(q));
      ASSERT_EQ(outcount(q, false), std::min(rule, settled)) << shown(std::string(outdata(q), (size_t)outlen(q)));
      if (rng() % 2) outtake(q, std::min(rule, settled));
    }
  }
}

// The settled bytes are exactly those that no later output changes: each
// held text made of a few pieces is continued with every ending of one or
// two pieces (and, where those change nothing, chains of three
// completions); none may change a settled byte, and one must change the
// first unsettled byte.
TEST(OutQueue, HoldsExactly) {
  const std::vector<std::string> heads = {E, E "7", E "[1;24r", E "8", E "[2", "J", "K", E "[1;2",
                                          "\007", "x", E "[", "2", E "E"};
  const std::vector<std::string> ends = {
      "", E, "8", "7", "[", "2", "J", "K", "4r", ";5r", "m", "E", "l", "6", "5", "h", "?",
      E "8", E "[2J", E "[2K", E "7", E "[1;24r", E "[1;24r" E "8", E "[1;24r" E E "[2K8",
      "[1;24r" E "8", "[1;24r" E E "[2K8", "1;24r" E "8", "1;24r" E E "[2K8", E E "[2K8",
      "88", "888", "J8", "K8",
      E "[2J" E "8", "J" E "[1;24r" E E "[2K8", "K" E "[1;24r" E E "[2K8", "\007"};
  // Completions to chain, for texts that need three of them.
  const std::vector<std::string> core = {
      "8", "2J", "2K", "4r", "J", "K", E "8", E E "[2K8", "4r" E "8", "[1;24r" E "8",
      "[1;24r" E E "[2K8", E "[1;24r" E "8", E "[1;24r" E E "[2K8"};
  static char buf[BUFMAX];
  struct outq *q = nullptr;
  auto clean = [](const std::string &s) {
    char b[BUFMAX];
    memcpy(b, s.data(), s.size() + 1);
    return std::string(b, (size_t)filter(b, (int)s.size()));
  };
  int failures = 0;
  std::vector<size_t> idx;
  for (size_t len = 1; len <= 3; len++) {
    idx.assign(len, 0);
    for (;;) {
      std::string raw;
      for (size_t i : idx) raw += heads[i];
      q = outopen(buf, false);
      char *at;
      outroom(q, &at);
      memcpy(at, raw.data(), raw.size());
      outadd(q, (ssize_t)raw.size());
      std::string held(outdata(q), (size_t)outlen(q));
      size_t s = (size_t)outsettled(q, false);
      bool changes = s == held.size();
      auto tryend = [&](const std::string &e) {
        std::string whole = clean(raw + e);
        if (whole.compare(0, s, held, 0, s) != 0 && failures++ < 5)
          ADD_FAILURE() << shown(raw) << " + " << shown(e) << " changes settled bytes";
        if (whole.compare(0, s + 1, held, 0, s + 1) != 0) changes = true;
      };
      for (auto &a : ends)
        for (auto &b : ends) tryend(a + b);
      for (size_t n = 0; !changes && n < core.size() * core.size() * core.size(); n++)
        tryend(core[n % core.size()] + core[n / core.size() % core.size()] +
               core[n / core.size() / core.size()]);
      if (!changes && failures++ < 5) ADD_FAILURE() << shown(raw) << " holds more than it must";
      size_t k = len;
      while (k > 0 && ++idx[k - 1] == heads.size()) idx[--k] = 0;
      if (k == 0) break;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
