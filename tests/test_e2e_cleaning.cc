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
