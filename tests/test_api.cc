// The library's calls on bad input: an error result for each, never an
// abort, and the instance still good after it; any bytes are taken.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "brenvix/brenvix.h"
#include "version.h"

namespace {

// Checks the edges of the calls' contract, for the cleaner, then the terminal, then the result
// texts and version. Both instance tests run in the same order: refused opens, calls on a null
// instance, then an opened instance taken through null arguments, a long run of mixed bytes,
// counts out of range and the end of input. Later steps work on the state and counts that earlier
// ones leave, so moving a step can change what the checks after it mean.
TEST(Api, CleanerErrors) {
  // Starts as a value that is not null, so the null check below shows that a refused open itself
  // clears the handle.
  brenvix_cleaner *c = reinterpret_cast<brenvix_cleaner *>(1);
  EXPECT_EQ(brenvix_cleaner_open(nullptr, 0), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_open(&c, 2), BRENVIX_EFLAGS);
  EXPECT_EQ(c, nullptr);
  // Every bit set, BRENVIX_NULSTOP's among them: a known flag does not excuse unknown ones.
  EXPECT_EQ(brenvix_cleaner_open(&c, ~0u), BRENVIX_EFLAGS);
  brenvix_cleaner_close(nullptr);

  // A null instance, for every call that takes one.
  char *at;
  const char *d;
  size_t n;
  EXPECT_EQ(brenvix_cleaner_reset(nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_feed(nullptr, "x", 1, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_space(nullptr, &at, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_commit(nullptr, 0), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_peek(nullptr, &d, &n, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_line(nullptr, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_take(nullptr, 0), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_end(nullptr), BRENVIX_ENULL);

  ASSERT_EQ(brenvix_cleaner_open(&c, BRENVIX_NULSTOP), BRENVIX_OK);
  // A null pointer for a result, or for data that is not empty.
  EXPECT_EQ(brenvix_cleaner_feed(c, "x", 1, nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_feed(c, nullptr, 1, &n), BRENVIX_ENULL);
  // With a length of 0 the data pointer may be null; the same null with length 1 is refused above.
  EXPECT_EQ(brenvix_cleaner_feed(c, nullptr, 0, &n), BRENVIX_OK);
  EXPECT_EQ(brenvix_cleaner_space(c, nullptr, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_space(c, &at, nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_line(c, nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_cleaner_peek(c, nullptr, nullptr, nullptr), BRENVIX_OK);

  // Any bytes, and more than it holds: it takes what fits.
  std::string all;
  // 7 and 256 share no factor, so every 256 steps give each byte value once, and 8192 bytes are 32
  // such rounds. The first byte is a NUL, which matters because this instance was opened with
  // BRENVIX_NULSTOP.
  for (int i = 0; i < 8192; i++) all += (char)(i * 7 % 256);
  ASSERT_EQ(brenvix_cleaner_feed(c, all.data(), all.size(), &n), BRENVIX_OK);
  EXPECT_EQ(n, (size_t)BRENVIX_CLEANER_MAX);
  size_t held, room;
  brenvix_cleaner_peek(c, &d, &held, nullptr);
  EXPECT_EQ(brenvix_cleaner_space(c, &at, &room), BRENVIX_OK);
  // Room is measured against what is held now, not against the count fed, because cleaning may
  // leave fewer bytes than were taken in.
  EXPECT_EQ(room, (size_t)BRENVIX_CLEANER_MAX - held);
  // Committed beyond the room, taken beyond what is held.
  EXPECT_EQ(brenvix_cleaner_commit(c, room + 1), BRENVIX_ERANGE);
  EXPECT_EQ(brenvix_cleaner_take(c, held + 1), BRENVIX_ERANGE);
  // Taking exactly what is held still works, so the two refused calls before it left the held
  // bytes alone.
  EXPECT_EQ(brenvix_cleaner_take(c, held), BRENVIX_OK);
  brenvix_cleaner_peek(c, &d, &held, nullptr);
  EXPECT_EQ(held, 0u);

  // Fed after the end, until a reset (which also forgets the NUL above).
  EXPECT_EQ(brenvix_cleaner_reset(c), BRENVIX_OK);
  // Five bytes go in, but the line length read after the end is 2: "ab" counts and the erase
  // sequence does not.
  EXPECT_EQ(brenvix_cleaner_feed(c, "ab\033[K", 5, &n), BRENVIX_OK);
  EXPECT_EQ(brenvix_cleaner_end(c), BRENVIX_OK);
  EXPECT_EQ(brenvix_cleaner_feed(c, "x", 1, &n), BRENVIX_EENDED);
  // The refused feed must still write its count; otherwise n would keep the value of the feed
  // before.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(brenvix_cleaner_space(c, &at, &room), BRENVIX_EENDED);
  // Even a commit of nothing is refused once the input has ended.
  EXPECT_EQ(brenvix_cleaner_commit(c, 0), BRENVIX_EENDED);
  EXPECT_EQ(brenvix_cleaner_line(c, &n), BRENVIX_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(brenvix_cleaner_reset(c), BRENVIX_OK);
  EXPECT_EQ(brenvix_cleaner_feed(c, "x", 1, &n), BRENVIX_OK);
  EXPECT_EQ(n, 1u);
  brenvix_cleaner_close(c);
}

TEST(Api, TerminalErrors) {
  brenvix_terminal *t = reinterpret_cast<brenvix_terminal *>(1);
  EXPECT_EQ(brenvix_terminal_open(nullptr, 24, 80), BRENVIX_ENULL);
  // Zero, a negative and 65536, on either side; 65535 is the largest size taken, as the loop
  // further down shows.
  for (auto size : {std::make_pair(0, 80), std::make_pair(24, 0), std::make_pair(-1, 80),
                    std::make_pair(24, 65536), std::make_pair(65536, 24)}) {
    EXPECT_EQ(brenvix_terminal_open(&t, size.first, size.second), BRENVIX_ESIZE)
        << size.first << "x" << size.second;
    EXPECT_EQ(t, nullptr);
  }
  brenvix_terminal_close(nullptr);

  const char *d;
  size_t n;
  EXPECT_EQ(brenvix_terminal_feed(nullptr, "x", 1, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_output(nullptr, &d, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_take(nullptr, 0), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_due(nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_pending(nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_settle(nullptr), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_answers(nullptr, &d, &n), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_answered(nullptr, 0), BRENVIX_ENULL);
  EXPECT_EQ(brenvix_terminal_end(nullptr), BRENVIX_ENULL);

  // The smallest and the largest window go through the same steps.
  for (auto size : {std::make_pair(1, 1), std::make_pair(65535, 65535)}) {
    ASSERT_EQ(brenvix_terminal_open(&t, size.first, size.second), BRENVIX_OK);
    EXPECT_EQ(brenvix_terminal_feed(t, "x", 1, nullptr), BRENVIX_ENULL);
    EXPECT_EQ(brenvix_terminal_feed(t, nullptr, 1, &n), BRENVIX_ENULL);
    EXPECT_EQ(brenvix_terminal_output(t, nullptr, &n), BRENVIX_ENULL);
    EXPECT_EQ(brenvix_terminal_output(t, &d, nullptr), BRENVIX_ENULL);
    EXPECT_EQ(brenvix_terminal_answers(t, nullptr, &n), BRENVIX_ENULL);

    // Any bytes; then taken beyond what was given out or answered.
    std::string all;
    for (int i = 0; i < 4096; i++) all += (char)(i * 13 % 256);
    // The query comes last so that an answer is sure to be waiting below. Its ESC starts a new
    // sequence even if the mixed bytes left one open, and the line end finishes the line.
    all += "\033[6n\r\n";
    // A feed may take only part of what it is offered, so the loop moves on by n. Taking the
    // output after each feed makes room for the next one.
    for (size_t from = 0; from < all.size(); from += n) {
      ASSERT_EQ(brenvix_terminal_feed(t, all.data() + from, all.size() - from, &n), BRENVIX_OK);
      // Kept apart from n, which the loop still needs as its step.
      size_t out;
      brenvix_terminal_output(t, &d, &out);
      ASSERT_EQ(brenvix_terminal_take(t, out), BRENVIX_OK);
    }
    brenvix_terminal_output(t, &d, &n);
    EXPECT_EQ(brenvix_terminal_take(t, n + 1), BRENVIX_ERANGE);
    brenvix_terminal_answers(t, &d, &n);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(brenvix_terminal_answered(t, n + 1), BRENVIX_ERANGE);
    // The whole answer can still be acknowledged, so the refused count before it dropped nothing.
    EXPECT_EQ(brenvix_terminal_answered(t, n), BRENVIX_OK);

    // Fed after the end.
    EXPECT_EQ(brenvix_terminal_end(t), BRENVIX_OK);
    EXPECT_EQ(brenvix_terminal_feed(t, "x", 1, &n), BRENVIX_EENDED);
    EXPECT_EQ(n, 0u);
    // After the end no settle is due, yet calling settle is still allowed.
    EXPECT_EQ(brenvix_terminal_due(t), 0);
    EXPECT_EQ(brenvix_terminal_settle(t), BRENVIX_OK);
    brenvix_terminal_close(t);
  }
}

TEST(Api, ResultsAndVersion) {
  std::set<std::string> texts;
  // The set merges equal texts, so a size of 7 means that no two results share one.
  for (int r : {BRENVIX_OK, BRENVIX_ENULL, BRENVIX_ESIZE, BRENVIX_ENOMEM, BRENVIX_EENDED,
                BRENVIX_ERANGE, BRENVIX_EFLAGS}) {
    // Stops the test here on a null, which must not reach the std::string made on the next line.
    ASSERT_NE(brenvix_strerror(r), nullptr);
    texts.insert(brenvix_strerror(r));
  }
  EXPECT_EQ(texts.size(), 7u);
  EXPECT_STREQ(brenvix_strerror(-99), "unknown result");
  EXPECT_STREQ(brenvix_strerror(1), "unknown result");
  EXPECT_STREQ(brenvix_version(), BRENVIX_VERSION);
}

}  // namespace
