// The session log's own lines: the header as script(1) writes it, and the
// classic timing line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "brenvix.h"
#include "log.h"

namespace {

TEST(LogLines, Header) {
  const time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  struct {
    const char *tz, *date;
  } cases[] = {
      {"UTC0", "2023-11-14 22:13:20+00:00"},
      {"IST-5:30", "2023-11-15 03:43:20+05:30"},
      {"PST8", "2023-11-14 14:13:20-08:00"},
      {"NST3:30", "2023-11-14 18:43:20-03:30"},
  };
  const char *was = getenv("TZ");
  std::string saved = was ? was : "";
  char buf[160];
  for (auto &c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    int n = loghead(buf, sizeof buf, t, 50, 511);
    EXPECT_EQ(std::string(buf, n < 0 ? 0 : (size_t)n),
              std::string("Script started on ") + c.date + " [COLUMNS=\"511\" LINES=\"50\"]\n")
        << c.tz;
  }
  // A buffer too small for the line.
  EXPECT_EQ(loghead(buf, 20, t, 24, 132), -1);
  if (was) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(LogLines, Timing) {
  struct {
    struct timespec from, to;
    size_t count;
    const char *want;
  } cases[] = {
      {{5, 900000000}, {6, 100000000}, 12, "0.200000 12\n"},
      {{5, 0}, {5, 0}, 1, "0.000000 1\n"},
      {{0, 0}, {0, 999999}, 4095, "0.000999 4095\n"},
      {{100, 500}, {3700, 499}, 7, "3599.999999 7\n"},
      // A clock that went back counts as no time.
      {{9, 0}, {8, 500000000}, 3, "0.000000 3\n"},
  };
  char buf[64];
  for (auto &c : cases) {
    int n = logtiming(buf, sizeof buf, &c.from, &c.to, c.count);
    EXPECT_EQ(std::string(buf, n < 0 ? 0 : (size_t)n), c.want);
  }
  EXPECT_EQ(logtiming(buf, 5, &cases[0].from, &cases[0].to, 12), -1);
}

}  // namespace
