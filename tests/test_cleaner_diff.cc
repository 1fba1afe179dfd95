// The program's cleaner against the reference form, byte for byte, over
// generated inputs: every short string over the bytes the table is made
// of, and long random mixes of table entries, their prefixes and their
// neighbours. Also with the clean-prefix hint the relay gives.
#include <gtest/gtest.h>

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
  auto show = [](const char *s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) {
      unsigned char c = (unsigned char)s[i];
      if (c == 033) r += "<E>";
      else if (c == 7) r += "<B>";
      else if (c == 0) r += "<0>";
      else if (c < 32 || c > 126) r += "<" + std::to_string(c) + ">";
      else r += (char)c;
    }
    return r;
  };
  return "input " + show(in.data(), (int)in.size()) + "\n cleaner " + show(a, na) +
         "\n reference " + show(b, nb);
}

TEST(CleanerDiff, EveryShortString) {
  const char alphabet[] = {'\033', '\007', '[', '2', '4', ';', '1', '7', '8', 'r', 'K', 'E', '0', 'm'};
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
    // Every proper prefix of the entries, so that deletions join them.
    size_t n = v.size();
    for (size_t i = 0; i < 15 && i < n; i++)
      for (size_t k = 1; k < v[i].size(); k++) v.push_back(v[i].substr(0, k));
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

// As the relay calls it: what was held is clean, new bytes follow.
TEST(CleanerDiff, CleanPrefixThenMore) {
  std::mt19937 rng(7);
  int failures = 0;
  for (int i = 0; i < 60000; i++) {
    std::string first = generate(rng, 40), more = generate(rng, 40);
    char buf[BUFMAX];
    memcpy(buf, first.data(), first.size());
    buf[first.size()] = '\0';
    int hint = 0;
    int n = filterfrom(buf, (int)first.size(), &hint);
    int keep = (int)(rng() % (unsigned)(n + 1));  // the relay wrote some of it
    memmove(buf, buf + keep, (size_t)(n - keep) + 1);
    n -= keep;
    hint = hint >= keep ? hint - keep : 0;
    memcpy(buf + n, more.data(), more.size());
    int len = n + (int)more.size();
    buf[len] = '\0';
    std::string whole(buf, (size_t)len);
    int got = filterfrom(buf, len, &hint);
    char ref[BUFMAX];
    memcpy(ref, whole.data(), whole.size() + 1);
    int want = reffilter(ref, len);
    bool same = got == want && memcmp(buf, ref, (size_t)want) == 0 && buf[got] == '\0';
    // The promise handed back: no NUL and no match before the hint.
    bool promise = hint <= got && memchr(buf, '\0', (size_t)hint) == nullptr;
    if ((!same || !promise) && failures++ < 5) ADD_FAILURE() << compare(whole) << " hint " << hint;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
