// Cleaning end to end, across the program's reads of the client: a
// deletion that joins bytes of two reads, the save-region-restore triple
// with its restore in a later read, a prompt after a save cursor, and the
// title strings that shells send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

#define E "\033"

Result emit(const std::vector<std::string> &args) {
  std::vector<std::string> av{tclient_bin, "emit"};
  av.insert(av.end(), args.begin(), args.end());
  return brenvix(av);
}

// Each output whole and cut by a pause: the caller gets the cleaning of
// the whole output either way.
TEST(Cleaning, WholeOrCut) {
  struct {
    std::vector<std::string> cut;
    std::string want;
  } cases[] = {
      {{"x\\e\\e[", "@300", "2J8\\n"}, "x\n"},
      {{"\\e7\\e[1;24r", "@300", "\\e8ok\\n"}, "ok\n"},
      {{"\\e7\\e[1;24r\\e", "@300", "\\e[2K8ok\\n"}, "ok\n"},
      {{"\\e7\\e[1;24r", "@300", "\\e\\a8ok\\n"}, E "7ok\n"},
      {{"\\e]0;user@host: ~", "@300", "\\a$ "}, E "]0;user@host: ~\a$ "},
      {{"ding", "@300", "\\a\\n"}, "ding\n"},
  };
  for (auto &c : cases) {
    std::string whole;
    for (auto &a : c.cut)
      if (a[0] != '@') whole += a;
    for (auto &args : {c.cut, std::vector<std::string>{whole}}) {
      Result r = emit(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.want) << whole << (args.size() > 1 ? " cut" : " whole");
    }
  }
}

// What can no longer be part of a deletion goes out at once: a prompt
// after a save cursor, and the start of a title whose end comes later.
TEST(Cleaning, NotHeldForLater) {
  struct {
    std::string first, later, want;
  } cases[] = {
      {"\\e7# ", "x\\n", E "7# x\n"},
      {"\\e7\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: ", "x\\n",
       E "7\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c: x\n"},
      {"\\e]0;ti", "tle\\a$ ", E "]0;title\a$ "},
  };
  for (auto &c : cases) {
    Result r = emit({c.first, "@1500", c.later});
    ASSERT_FALSE(r.chunks.empty());
    EXPECT_LT(r.chunks[0].first, 1.0) << c.first;
    EXPECT_EQ(r.out, c.want) << c.first;
  }
}

}  // namespace
