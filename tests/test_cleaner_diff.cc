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

#include "brenvix/cleaner.h"
#include "filter.h"
#include "reffilter.h"
#include "streamcheck.h"

namespace {

#define E "\033"

// Both results for one input; empty when they agree.
std::string compare(const std::string &in) {
  char a[BRENVIX_CLEANER_MAX + 1], b[BRENVIX_CLEANER_MAX + 1];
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

// A mix of the table's sequences, their pieces and neighbours, up to
// maxlen bytes.
std::string generate(std::mt19937 &rng, size_t maxlen) {
  std::string s;
  size_t want = rng() % maxlen + 1;
  while (s.size() < want) s += streamgen(rng, 1);
  if (s.size() > BRENVIX_CLEANER_MAX) s.resize(BRENVIX_CLEANER_MAX);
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

}  // namespace
