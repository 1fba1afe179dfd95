// The pacing rule: how much of the held output one pass writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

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
      // Unfinished sequences are held, also behind line ends.
      {"ok\r\nname: " E "[2", 4}, {"name: " E "[2", 6}, {E "[2", 0},
      {"xy" E, 2}, {E, 0}, {E "[", 0}, {"xy" E "[", 2},
      {E "[5\r\n12\r\n", 0}, {E "[\x80\x81\xff", 0},
      {E "7" "12;\r\n", 0}, {E "#ab", 0}, {E "#", 0},
      // Finished sequences that the cleaner does not know release all held.
      {E "[1mhi\r\nbye\r\n", 13}, {E "[5\r\nup\r\n", 9}, {E "#8x\r\ny\n", 8},
      {E "(Babc\r\nmore\r\n", 14}, {E "=", 2},
      // A NUL before any stop byte releases everything.
      {std::string("a\0b\r\nc\n", 7), 7},
      // ...except an unfinished sequence at the very end.
      {E "[1mhi\n" E "[", 7}, {E "[1mhi\n" E, 7}, {E "[1mhi\n" E "[2;3", 7},
      {E "=abc" E "[5", 5}, {std::string("a\0" E "[", 4), 2},
      {E "[1mhi\n" E "[2;3Hz", 14},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (char ch : c.held) shown += ch == '\033' ? std::string("<E>") : std::string(1, ch);
    EXPECT_EQ(count(c.held), c.want) << shown;
  }
}

TEST(Pacing, ExpectMore) {
  EXPECT_EQ(expectmore(E "[", 2), 1);
  EXPECT_EQ(expectmore(E "5", 2), 1);
  EXPECT_EQ(expectmore(E "#", 2), 1);
  EXPECT_EQ(expectmore(E "[12;4", 6), 1);
  EXPECT_EQ(expectmore(E "[12;4H", 7), 0);
  EXPECT_EQ(expectmore(E "#5", 3), 0);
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

// What the caller receives when the client's output arrives in reads cut at
// the given places, with the relay's filter-then-pace steps.
std::string through(const std::string &out, const std::vector<size_t> &cuts, bool onewrite) {
  char tbuf[BUFMAX];
  ssize_t tlen = 0;
  int clean = 0;
  std::string got;
  auto write = [&](bool once) {
    while (tlen > 0) {
      int c = pace(tbuf, tlen);
      if (c == 0 && tlen >= BUFMAX - 1) c = (int)tlen;
      if (c == 0) break;
      got.append(tbuf, (size_t)c);
      tlen -= c;
      memmove(tbuf, tbuf + c, (size_t)tlen + 1);
      clean = c <= clean ? clean - c : 0;
      if (once) break;
    }
  };
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); k++) {
    size_t to = k < cuts.size() ? cuts[k] : out.size();
    memcpy(tbuf + tlen, out.data() + from, to - from);
    tlen += (ssize_t)(to - from);
    tbuf[tlen] = '\0';
    tlen = filterfrom(tbuf, (int)tlen, &clean);
    write(onewrite);
    from = to;
  }
  write(false);
  got.append(tbuf, (size_t)tlen);  // the end of the run writes what is held
  return got;
}

// No sequence of the table reaches the caller, wherever the reads fall.
TEST(Pacing, NoSplitSequenceLeaks) {
  const std::string parts[] = {
      E "[2J", E "[1;1H", E "[K", E "[2K", E "[?25l", E "[7m", E "[0m", E "E", E "8",
      E "7" E "[1;24r" E "8", E "[12;40r", "\007", E "[1m", E "[32m", E "(B",
      "text", "prompt> ", "\r\n", "\n", "1;2", "[", "K"};
  std::mt19937 rng(99);
  int failures = 0;
  for (int i = 0; i < 1500; i++) {
    std::string out;
    size_t n = rng() % 10 + 2;
    for (size_t k = 0; k < n; k++) out += parts[rng() % (sizeof parts / sizeof parts[0])];
    for (size_t cut = 0; cut <= out.size(); cut++) {
      for (bool once : {false, true}) {
        std::string got = through(out, {cut}, once);
        char buf[BUFMAX];
        memcpy(buf, got.data(), got.size() + 1);
        int len = reffilter(buf, (int)got.size());
        if ((len != (int)got.size() || memcmp(buf, got.data(), got.size()) != 0) &&
            failures++ < 5) {
          std::string shown;
          for (char ch : out) shown += ch == '\033' ? std::string("<E>") : std::string(1, ch);
          ADD_FAILURE() << "cut " << cut << " of " << shown;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(Pacing, SplitExamples) {
  EXPECT_EQ(through(E "[1mhi\n" E "[Kz\n", {8}, true), E "[1mhi\nz\n");
  EXPECT_EQ(through("a" E "[2Kb", {3}, false), "ab");
  EXPECT_EQ(through("line\r\n" E "[1;24r", {10}, true), "line\r\n");
  EXPECT_EQ(through("x" E "E", {2}, true), "x\r\n");
}

TEST(Pacing, Mystrcspn) {
  EXPECT_EQ(mystrcspn("abc\ndef", "\r\n"), 3u);
  EXPECT_EQ(mystrcspn("abc", "\r\n"), 3u);
  EXPECT_EQ(mystrcspn("", "\r\n"), 0u);
  EXPECT_EQ(mystrcspn("ab\0\n", "\n"), 2u);
}

}  // namespace
