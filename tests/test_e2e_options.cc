// The options beyond the session's basics, end to end: -e passes the
// client's status on, -s sets the client's window, -a cleans text from any
// device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

const std::string use =
    "usage: brenvix [-hv] [-t timeout] <telnet|ssh> [<ssh options>] <hostname> [<telnet_port>]\n";

TEST(ClientStatus, PassedOnWithE) {
  struct {
    const char *name;
    std::vector<std::string> args;
    int want;
  } cases[] = {
      {"exit code", {"-e", tclient_bin, "exit", "3"}, 3},
      {"killed by a signal", {"-e", tclient_bin, "exit", "sig15"}, 128 + 15},
      {"not found", {"-e", "brenvix-no-such-client", "x"}, 75},
      // The session ends with the client running: the interrupt ends it...
      {"interrupted", {"-e", "-t", "1", tclient_bin, "emit", "@8000"}, 128 + 2},
      // ...unless it ignores it: then there is no status to give.
      {"still running", {"-e", "-t", "1", tclient_bin, "ignint", "8000"}, 75},
      {"without -e", {tclient_bin, "exit", "3"}, 0},
      {"without -e, still running", {"-t", "1", tclient_bin, "ignint", "8000"}, 0},
  };
  for (auto &c : cases) {
    Result r = brenvix(c.args);
    EXPECT_EQ(r.status, c.want) << c.name << " " << r.err;
    EXPECT_LT(r.secs, 5.0) << c.name;
  }
}

// The program's own failures come before the client's status.
TEST(ClientStatus, OwnFailureFirst) {
  RunOpts o;
  o.outfd = open("/dev/full", O_WRONLY);
  ASSERT_GE(o.outfd, 0);
  Result r = brenvix({"-e", tclient_bin, "emit", "x\\n", "@200"}, o);
  close(o.outfd);
  EXPECT_EQ(r.status, 74);
}

TEST(WindowSize, WhatTheClientFinds) {
  struct {
    const char *arg, *rows, *cols;
  } cases[] = {{"50x511", "50", "511"}, {"1x1", "1", "1"}, {"65535x65535", "65535", "65535"},
               {"024x080", "24", "80"}};
  for (auto &c : cases) {
    Result r = brenvix({"-s", c.arg, tclient_bin, "probe"});
    EXPECT_EQ(r.status, 0);
    std::string want = std::string("rows=") + c.rows + " cols=" + c.cols + "\n";
    EXPECT_EQ(r.out.compare(0, want.size(), want), 0) << c.arg << ": " << r.out;
  }
}

TEST(WindowSize, BadValues) {
  for (const char *bad : {"0x0", "abc", "24x", "x132", "-1x80", "65536x80", "24x80x", "24", ""}) {
    Result r = brenvix({"-s", bad, tclient_bin, "probe"});
    EXPECT_EQ(r.status, 64) << bad;
    EXPECT_EQ(r.err, "brenvix: invalid window size -- '" + std::string(bad) + "'\n" + use) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
}

// -a: what a terminal would show, line by line, whatever the reads.
TEST(AnyDevice, LinesAsDrawn) {
  struct {
    std::vector<std::string> emit;
    std::string want;
  } cases[] = {
      {{"\\e[1;32mUP\\e[m down\\n"}, "UP down\n"},
      {{"abc\\x08\\x08XY\\n"}, "aXY\n"},
      {{"long text here\\rshort\\e[K\\n"}, "short\n"},
      {{"long text here\\rshort\\e[", "@300", "K\\n"}, "short\n"},
      {{"s \\e[1D", "@100", "h \\e[1D", "@100", "o \\e[1D", "@100", "w \\e[1D", "@100", "\\n"},
       "show \n"},
      // The table's own work still comes first, split or not.
      {{"abc\\e[0", "@300", "mdef\\n"}, "abc\r\ndef\n"},
      {{"\\e[?2004h\\e[?1h\\e=\\e(Bok\\a\\n"}, "ok\n"},
      // Also when a read fills the buffer inside one of its sequences.
      {{"\\e[1m" + std::string(4089, 'x') + "\\e[0mtail\\n"}, std::string(4089, 'x') + "\r\ntail\n"},
      // The end of the output: a character whose rest never came.
      {{"caf\\xe9"}, "caf\xe9"},
      {{"ok\\nx", "@300", "caf\\xe9"}, "ok\nxcaf\xe9"},
  };
  for (auto &c : cases) {
    std::vector<std::string> args{"-a", tclient_bin, "emit"};
    args.insert(args.end(), c.emit.begin(), c.emit.end());
    Result r = brenvix(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want) << c.emit[0];
  }
}

// A prompt arrives at once, after a hidden cursor, a title or a save cursor,
// and a title split across reads leaves nothing of itself.
TEST(AnyDevice, PromptAtOnce) {
  for (std::string pre : {"\\e[?25l", "\\e]0;host: ~\\a", "\\e7", ""}) {
    Result r = brenvix({"-a", tclient_bin, "emit", pre + "login: ", "@1500", "x\\n"});
    ASSERT_FALSE(r.chunks.empty()) << pre;
    EXPECT_EQ(r.chunks[0].second, "login: ") << pre;
    EXPECT_LT(r.chunks[0].first, 1.0) << pre;
    EXPECT_EQ(r.out, "login: x\n") << pre;
  }
  Result r = brenvix({"-a", tclient_bin, "emit", "\\e]0;user@host: ~", "@300", "/src\\a$ ", "@1500",
                      "ls\\n"});
  ASSERT_FALSE(r.chunks.empty());
  EXPECT_EQ(r.chunks[0].second, "$ ");
  EXPECT_LT(r.chunks[0].first, 1.2);
  EXPECT_EQ(r.out, "$ ls\n");
}

}  // namespace
