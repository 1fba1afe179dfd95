// The cleaner's table, its worked examples and the edge cases of its
// definition, run against the program's cleaner and the reference form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brenvix/cleaner.h"
#include "filter.h"
#include "reffilter.h"

namespace {

using Fn = int (*)(char *, int);

std::string clean(Fn fn, const std::string &in) {
  char buf[BRENVIX_CLEANER_MAX + 1];
  memcpy(buf, in.data(), in.size());
  buf[in.size()] = '\0';
  int n = fn(buf, (int)in.size());
  EXPECT_LE(n, (int)in.size());
  EXPECT_EQ(buf[n], '\0') << "no NUL at the returned length";
  return std::string(buf, (size_t)n);
}

#define E "\033"

struct Case {
  const char *name;
  std::string in, want;
};

const Case cases[] = {
    // The worked examples.
    {"refresh", E "[2J" E "[1;1Hlogin:", "login:"},
    {"reset between words", "abc" E "[0mdef", "abc\r\ndef"},
    {"menu line", E "[7mMain Menu" E "[0m" E "[K" E "[3;1H1. Status" E "E2. Exit",
     "Main Menu\r\n1. Status\r\n2. Exit"},
    {"joined by a deletion", std::string(E "\007[2Jx"), "x"},
    // Every entry of the table.
    {"entry 0", E "7" E "[1;24r" E "8", ""},
    {"entry 1", "a" E "8b", "ab"},
    {"entry 2", "a" E "[2Jb", "ab"},
    {"entry 3", "a" E "[2Kb", "ab"},
    {"entry 4", "a" E "[12;132rb", "ab"},
    {"entry 5", "a" E "[24;132Hb", "ab"},
    {"entry 6", "a" E "[?6lb", "ab"},
    {"entry 7", "a" E "[?7lb", "ab"},
    {"entry 8", "a" E "[?25hb", "ab"},
    {"entry 9", "a" E "[?25lb", "ab"},
    {"entry 10", "a" E "[Kb", "ab"},
    {"entry 11", "a" E "[7mb", "ab"},
    {"entry 12", "a\007b", "ab"},
    {"entry 13", "a" E "[0mb", "a\r\nb"},
    {"entry 14", "a" E "Eb", "a\r\nb"},
    {"ESC E alone", E "E", "\r\n"},
    {"reset alone", E "[0m", "\r\n"},
    // Forms that stay.
    {"cup without two parameters", E "[H" E "[5H" E "[;5H", E "[H" E "[5H" E "[;5H"},
    {"other finals", E "[5;10f" E "[J" E "[0K" E "[1K", E "[5;10f" E "[J" E "[0K" E "[1K"},
    {"other attributes", E "[m" E "[1m" E "[0;7m" E "[27m", E "[m" E "[1m" E "[0;7m" E "[27m"},
    {"save cursor alone", E "7x", E "7x"},
    {"case matters", E "[2j" E "e" E "[k", E "[2j" E "e" E "[k"},
    {"triple with another region", E "7" E "[2;20r" E "8", E "7"},
    // Repeats and joins.
    {"bells", "\007\007\007", ""},
    {"erase line repeated", E "[K" E "[K" E "[Kx", "x"},
    {"restore joins", E "\007" "8z", "z"},
    {"nested erase", E "[" E "[KK", ""},
    {"triple made by a bell", E "7" E "[1;24r\007" E "8", E "7"},
    {"restore goes before the join", E "7" E "[1;2\0074r" E "8", E "7"},
    {"triple joined inside", E "7" E "[1;24" E "[2Jr" E E "[2K8", ""},
    {"match at the end", "abc" E "[K", "abc"},
    {"unfinished at the end", "abc" E "[2", "abc" E "[2"},
    {"unfinished region", E "[1;24", E "[1;24"},
    // A NUL hides what follows it.
    {"nul hides", std::string("a\0" E "[K", 5), std::string("a\0" E "[K", 5)},
    {"bytes behind nul move", std::string(E "[Ka\0b" E "[K", 9), std::string("a\0b" E "[K", 6)},
    {"plain text", "line one\r\nline two\n", "line one\r\nline two\n"},
    // A BEL that ends an ESC ] string stays; every other BEL goes.
    {"title", E "]0;user@host: ~\007$ ", E "]0;user@host: ~\007$ "},
    {"bell after the title", E "]0;t\007ding\007", E "]0;t\007ding"},
    {"title ended by ESC \\", E "]0;t" E "\\\007", E "]0;t" E "\\"},
    {"title cancelled", E "]0;t\030\007" E "]2;u\032\007", E "]0;t\030" E "]2;u\032"},
    {"sequence inside a title", E "]0;t" E "[Ku\007", E "]0;tu\007"},
    {"bell before the title", E "\007]0;t\007", E "]0;t\007"},
    {"reset inside a title", E "]0;t" E "[0mu\007", E "]0;t\r\nu"},
    {"title after a bare ESC", E "\007" E "]x\007", E E "]x\007"},
    {"high bytes", "\xc3\xa9\xff" E "[K\x80", "\xc3\xa9\xff\x80"},
};

class FilterTable : public ::testing::TestWithParam<Fn> {};

TEST_P(FilterTable, Cases) {
  for (const Case &c : cases) EXPECT_EQ(clean(GetParam(), c.in), c.want) << c.name;
}

TEST_P(FilterTable, EmptyAndLong) {
  EXPECT_EQ(clean(GetParam(), ""), "");
  std::string big;
  while (big.size() < BRENVIX_CLEANER_MAX - 2) big += E "[K";
  EXPECT_EQ(clean(GetParam(), big), "");
  std::string bells(BRENVIX_CLEANER_MAX, '\007');
  EXPECT_EQ(clean(GetParam(), bells), "");
}

// A sequence that arrives in two reads goes once its end is there; the
// triple of entry 0 that arrives split loses its region and restore only.
TEST_P(FilterTable, SplitAcrossCalls) {
  Fn fn = GetParam();
  std::string held = clean(fn, "x" E "[2");
  EXPECT_EQ(held, "x" E "[2");
  EXPECT_EQ(clean(fn, held + "K>"), "x>");

  held = clean(fn, E "7" E "[1;24r");
  EXPECT_EQ(held, E "7");
  EXPECT_EQ(clean(fn, held + E "8"), E "7");
}

INSTANTIATE_TEST_SUITE_P(Both, FilterTable, ::testing::Values(filter, reffilter),
                         [](const ::testing::TestParamInfo<Fn> &i) {
                           return std::string(i.param == filter ? "cleaner" : "reference");
                         });

// The table is compiled on first need only: empty data and text without ESC
// or BEL never reach the engine.
TEST(Reference, CompilesOnFirstNeed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char buf[32] = "no escapes\r\n";
        reffilter(buf, 0);
        reffilter(buf, (int)strlen(buf));
        bool before = refcompiled() == 0;
        strcpy(buf, "a\007");
        reffilter(buf, 2);
        exit(before && refcompiled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
