// The line rule, and what a cleaner holds, settles and gives as its next
// line after a read. That the caller's stream is the cleaning of the whole
// output, however it is read and written, is test_stream.cc's property.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brenvix/cleaner.h"
#include "filter.h"
#include "line.h"
#include "reffilter.h"

namespace {

#define E "\033"

int count(const std::string &held) {
  char buf[BRENVIX_CLEANER_MAX + 1];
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

TEST(Pacing, FirstStop) {
  EXPECT_EQ(firststop("abc\ndef"), 3u);
  EXPECT_EQ(firststop("abc\rdef"), 3u);
  EXPECT_EQ(firststop("ab" E "c"), 2u);
  EXPECT_EQ(firststop("a\007"), 1u);
  EXPECT_EQ(firststop("abc"), 3u);
  EXPECT_EQ(firststop(""), 0u);
  EXPECT_EQ(firststop("ab\0\n"), 2u);
}

// A cleaner holding text as given: what it holds, settles and gives.
struct holding {
  brenvix_cleaner *c;
  explicit holding(const std::string &out) {
    brenvix_cleaner_open(&c, 0);
    char *at;
    size_t room;
    brenvix_cleaner_space(c, &at, &room);
    memcpy(at, out.data(), out.size());
    brenvix_cleaner_commit(c, out.size());
  }
  ~holding() { brenvix_cleaner_close(c); }
  std::string text() const {
    const char *d;
    size_t n;
    brenvix_cleaner_peek(c, &d, &n, nullptr);
    return std::string(d, n);
  }
  size_t settled() const {
    size_t n;
    brenvix_cleaner_peek(c, nullptr, nullptr, &n);
    return n;
  }
  size_t line() const {
    size_t n;
    brenvix_cleaner_line(c, &n);
    return n;
  }
};

// What is settled after the whole text arrived in one read, and what the
// next line takes.
TEST(Cleaner, SettledAndLine) {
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
  for (auto &c : cases) {
    holding h(c.out);
    EXPECT_EQ((int)h.settled(), c.settled) << shown(c.out);
    EXPECT_EQ((int)h.line(), c.count) << shown(c.out);
    brenvix_cleaner_end(h.c);
    EXPECT_EQ(h.settled(), h.text().size()) << shown(c.out);
  }
}

// The settled bytes are exactly those that no later output changes: each
// held text made of a few pieces is continued with every ending of one or
// two pieces (and, where those change nothing, chains of three
// completions); none may change a settled byte, and one must change the
// first unsettled byte.
TEST(Cleaner, HoldsExactly) {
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
  auto clean = [](const std::string &s) {
    char b[BRENVIX_CLEANER_MAX + 1];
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
      holding h(raw);
      std::string held = h.text();
      size_t s = h.settled();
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
