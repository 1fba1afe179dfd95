// The program's cleaner against the reference form, byte for byte, over
// generated inputs: every short string over the bytes the table is made
// of, every short sequence of its entries and their pieces, and long random
// mixes of table entries, their prefixes and their neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brenvix.h"
#include "reffilter.h"

namespace {

#define E "\033"

// Both results for one input; empty when they agree.
std::string compare(const std::string &in) {
  char a[BUFMAX], b[BUFMAX];
  memcpy(a, in.data(), in.size());
  memcpy(b, in.data(), in.size());
  a[in.size()] = b[in.size()] = '\0';
  int na = filter(a, (int)in.size());
  int nb = reffilter(b, (int)in.size());
  if (na == nb && a[na] == '\0' && memcmp(a, b, (size_t)na) == 0) return "";
  auto show = [](const char *s, int n) { return shown(std::string(s, (size_t)n)); };
  return "input " + show(in.data(), (int)in.size()) + "\n cleaner " + show(a, na) +
         "\n reference " + show(b, nb);
}

TEST(CleanerDiff, EveryShortString) {
  const char alphabet[] = {'\033', '\007', '[', '2', '4', ';', '1', '7', '8', 'r', 'K', 'E', '0', 'm',
                           ']', '\030'};
  const int na = sizeof alphabet;
  int failures = 0;
  for (int len = 1; len <= 5; len++) {
    std::vector<int> idx((size_t)len, 0);
    for (;;) {
      std::string s;
      for (int i : idx) s += alphabet[i];
      std::string d = compare(s);
      if (!d.empty() && failures++ < 5) ADD_FAILURE() << d;
      int k = len - 1;
      while (k >= 0 && ++idx[(size_t)k] == na) idx[(size_t)k--] = 0;
      if (k < 0) break;
    }
  }
  EXPECT_EQ(failures, 0);
}

const std::vector<std::string> &tokens() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v = {
        E "7" E "[1;24r" E "8", E "8", E "[2J", E "[2K", E "[1;24r", E "[24;132H", E "[?6l",
        E "[?7l", E "[?25h", E "[?25l", E "[K", E "[7m", "\007", E "[0m", E "E",
        // Neighbours that stay.
        E "[H", E "[5H", E "[;5H", E "[5;10f", E "[J", E "[0K", E "[1K", E "[m", E "[1m",
        E "[0;7m", E "[27m", E "7", E "[2;20r", E "#8", E "(B",
        // Pieces.
        E, "[", ";", "7", "8", "r", "H", "K", "m", "E", "?", "2", "4", "1", "0", "J",
        std::string(1, '\0'), "\r\n", "\n", "text", "\xe9\x80",
    };
    // What each row of the table matches, and every proper prefix of it,
    // so that deletions join them: a row added to the table is tried here.
    for (int r = 0; r < ncleanrows; r++)
      for (unsigned seed = 0; seed < 3; seed++) {
        std::string m = refsample(cleantable[r].re, seed);
        v.push_back(m);
        for (size_t k = 1; k < m.size(); k++) v.push_back(m.substr(0, k));
      }
    return v;
  }();
  return t;
}

std::string digits(std::mt19937 &rng) {
  std::string s;
  int n = (int)(rng() % 8) + 1;
  if (rng() % 20 == 0) n = 200 + (int)(rng() % 300);
  for (int i = 0; i < n; i++) s += (char)('0' + rng() % 10);
  return s;
}

std::string generate(std::mt19937 &rng, size_t maxlen) {
  const auto &t = tokens();
  std::string s;
  size_t want = rng() % maxlen + 1;
  while (s.size() < want) {
    unsigned r = rng() % 100;
    if (r < 8)
      s += E "[" + digits(rng) + ";" + digits(rng) + (rng() % 2 ? "r" : "H");
    else if (r < 11)
      s += E "[" + digits(rng);
    else
      s += t[rng() % t.size()];
  }
  if (s.size() > BUFMAX - 1) s.resize(BUFMAX - 1);
  return s;
}

TEST(CleanerDiff, RandomMixes) {
  std::mt19937 rng(20261220);
  int failures = 0;
  for (int i = 0; i < 150000; i++) {
    std::string d = compare(generate(rng, i % 100 == 0 ? 3000 : 60));
    if (!d.empty() && failures++ < 5) ADD_FAILURE() << d;
  }
  EXPECT_EQ(failures, 0);
}

// Whole entries and pieces, in every order up to four: the joins and the
// table's order around the save-region-restore triple.
TEST(CleanerDiff, EveryShortSequence) {
  const std::vector<std::string> t = {
      E "7", E "[1;24r", E "8", E, "8", E "[2J", E "[2K", E "[2", "J", "K", "\007", "[",
      E "[1;2", "4r", "r", E "[5;5r", E "[K", "x", E "]", "\030", E "[0m", E "E", "7"};
  int failures = 0;
  std::vector<size_t> idx;
  for (size_t len = 1; len <= 4; len++) {
    idx.assign(len, 0);
    for (;;) {
      std::string s;
      for (size_t i : idx) s += t[i];
      std::string d = compare(s);
      if (!d.empty() && failures++ < 5) ADD_FAILURE() << d;
      size_t k = len;
      while (k > 0 && ++idx[k - 1] == t.size()) idx[--k] = 0;
      if (k == 0) break;
    }
  }
  EXPECT_EQ(failures, 0);
}

// The reference over long outputs, cut into pieces after bytes that no
// match holds, against the reference over the whole output.
TEST(CleanerDiff, LongOutputsInPieces) {
  std::mt19937 rng(4095);
  const std::vector<std::string> extra = {E "]0;", "\030", "title ", "\007", E "]", "x", ".", "\r"};
  int failures = 0;
  for (int i = 0; i < 300; i++) {
    std::string s;
    size_t want = rng() % 3000 + 300;
    while (s.size() < want) s += rng() % 4 ? generate(rng, 30) : extra[rng() % extra.size()];
    std::vector<char> b(s.begin(), s.end());
    b.push_back('\0');
    std::string whole(b.data(), (size_t)refstream(b.data(), (int)s.size()));
    if (refclean(s) != whole && failures++ < 5)
      ADD_FAILURE() << shown(s) << "\n in pieces " << shown(refclean(s)) << "\n whole " << shown(whole);
  }
  EXPECT_EQ(failures, 0);
}

// Fed to the output queue in pieces, with writes between them: what was
// written and what is held is the cleaning of all the pieces so far.
TEST(CleanerDiff, InPiecesWithWrites) {
  std::mt19937 rng(7);
  static char buf[BUFMAX];
  struct outq *q = nullptr;
  int failures = 0;
  for (int i = 0; i < 60000; i++) {
    q = outopen(buf, false);
    std::string all, written;
    for (int k = rng() % 4 + 1; k > 0; k--) {
      std::string more = generate(rng, 40);
      if (more.find('\0') != std::string::npos) continue;  // a NUL ends the text
      char *at;
      if (outroom(q, &at) < more.size()) break;
      memcpy(at, more.data(), more.size());
      outadd(q, (ssize_t)more.size());
      all += more;
      int n = (int)(rng() % (unsigned)(outsettled(q, false) + 1));
      written.append(outdata(q), (size_t)n);
      outtake(q, n);
      std::string got = written + std::string(outdata(q), (size_t)outlen(q));
      std::vector<char> ref(all.begin(), all.end());
      ref.push_back('\0');
      int want = reffilter(ref.data(), (int)all.size());
      if (got != std::string(ref.data(), (size_t)want) && failures++ < 5)
        ADD_FAILURE() << compare(all) << "\n in pieces " << compare(got).size();
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
