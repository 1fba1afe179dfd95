// The options beyond the session's basics, end to end: -e passes the
// client's status on, -s sets the client's window, -a cleans text from any
// device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "reffilter.h"

namespace {

const std::string &use = usageline;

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

// -a: what a terminal shows, line by line, whatever the reads; a pause
// gives out the line as drawn, and what went is not taken back.
TEST(AnyDevice, LinesAsDrawn) {
  struct {
    std::vector<std::string> args, emit;
    std::string want;
  } cases[] = {
      {{}, {"\\e[1;32mR1\\e[0m# show\\n"}, "R1# show\r\n"},
      {{}, {"abc\\x08\\x08XY\\r\\n"}, "aXY\r\n"},
      {{}, {"long text here\\rshort\\e[K\\n"}, "short\r\n"},
      // A pause inside a sequence changes nothing.
      {{}, {"long text here\\rshort\\e[", "@300", "K\\n"}, "short\r\n"},
      {{}, {"s \\e[1D", "@100", "h \\e[1D", "@100", "o \\e[1D", "@100", "w \\e[1D", "@100", "\\n"},
       "show\r\n"},
      // Every sequence has its terminal's meaning: no table first.
      {{}, {"abc\\e[0mdef\\e[2Jx\\n"}, "abcdef\r\n      x\r\n"},
      {{}, {"\\e[?2004h\\e[?1h\\e=\\e(Bok\\a\\n"}, "ok\r\n"},
      // An edit after a pause reaches into what was written.
      {{}, {"abcdef", "@200", "\\rX\\r\\n"}, "abcdef\r\nXbcdef\r\n"},
      {{}, {"--More--", "@200", "\\r        \\rnext line\\r\\n"}, "--More--\r\nnext line\r\n"},
      // The window's width from -s: a CR goes to the start of the row.
      {{"-s", "24x80"}, {std::string(100, 'x') + "\\rY\\n"},
       std::string(80, 'x') + "Y" + std::string(19, 'x') + "\r\n"},
      {{}, {std::string(100, 'x') + "\\rY\\n"}, "Y" + std::string(99, 'x') + "\r\n"},
      // The last byte, though it begins a character that never comes.
      {{}, {"caf\\xe9"}, "caf\xe9"},
      {{}, {"caf", "@200", "\\xe9"}, "caf\xe9"},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-a", tclient_bin, "emit"});
    args.insert(args.end(), c.emit.begin(), c.emit.end());
    Result r = brenvix(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shown(r.out), shown(c.want)) << c.emit[0];
  }
}

// A prompt arrives once the client has been quiet a moment, after a
// hidden cursor, a title or a save cursor, and a title split across reads
// leaves nothing of itself.
TEST(AnyDevice, PromptAfterAPause) {
  for (std::string pre : {"\\e[?25l", "\\e]0;host: ~\\a", "\\e7", ""}) {
    Result r = brenvix({"-a", tclient_bin, "emit", pre + "login: ", "@1500", "x\\n"});
    ASSERT_FALSE(r.chunks.empty()) << pre;
    EXPECT_EQ(r.chunks[0].second, "login: ") << pre;
    EXPECT_LT(r.chunks[0].first, 1.0) << pre;
    EXPECT_EQ(r.out, "login: x\r\n") << pre;
  }
  Result r = brenvix({"-a", tclient_bin, "emit", "\\e]0;user@host: ~", "@300", "/src\\a$ ", "@1500",
                      "ls\\n"});
  ASSERT_FALSE(r.chunks.empty());
  EXPECT_EQ(r.chunks[0].second, "$ ");
  EXPECT_LT(r.chunks[0].first, 1.2);
  EXPECT_EQ(r.out, "$ ls\r\n");
}

// The client's queries are answered as a terminal would: the position on
// the window's last row, and what the terminal is.
TEST(AnyDevice, Answers) {
  struct {
    std::vector<std::string> args;
    const char *ask, *want;
  } cases[] = {
      {{}, "abc\\e[6n", "abcgot \\e[24;4R\r\n"},
      {{"-s", "50x511"}, "\\e7\\e[999;999H\\e[6n\\e8", "got \\e[50;511R\r\n"},
      {{}, "\\e[c", "got \\e[?1;2c\r\n"},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-a", tclient_bin, "ask", c.ask, "500"});
    Result r = brenvix(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shown(r.out), shown(c.want)) << c.ask;
  }
  // Without -a nothing answers.
  Result r = brenvix({tclient_bin, "ask", "\\e[6n", "300"});
  EXPECT_EQ(r.out, "\033[6ngot \n");
}

}  // namespace
