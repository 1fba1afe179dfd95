// The command line: program name, options, the -t reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "brenvix.h"
#include "harness.h"
#include "options.h"

namespace {

// The name is what follows the last slash, cut at its last dot: "a.b.c" gives "a.b", and the dot
// in "x.d/brenvix" does not count because it comes before the slash. The argument is a writable
// copy, since mkprogname takes a plain char pointer.
TEST(Options, ProgramName) {
  const char *cases[][2] = {
      {"/opt/x/brenvix.sh", "brenvix"}, {"x.d/brenvix", "brenvix"}, {"a.b.c", "a.b"},
      {".brenvix", ""},                 {"brenvix", "brenvix"},     {"/usr/bin/", ""},
  };
  for (auto &c : cases) {
    std::string arg = c[0];
    std::vector<char> buf(arg.begin(), arg.end());
    buf.push_back('\0');
    EXPECT_STREQ(mkprogname(buf.data()), c[1]) << c[0];
  }
  EXPECT_STREQ(mkprogname(nullptr), "brenvix");
}

TEST(Options, TimeoutReading) {
  // The largest value that still fits an int when multiplied by 1000: 2147483 does, 2147484 does
  // not and is brought down to it. Anything below 1, or without leading digits, reads as 1.
  const long max = INT_MAX / 1000;
  struct {
    const char *arg;
    long want;
  } cases[] = {
      {"0", 1}, {"-5", 1}, {"abc", 1}, {"12x", 12}, {"  7", 7}, {"+3", 3}, {"", 1},
      {"2147483", max}, {"2147484", max}, {"99999999999999999999999", max}, {"-99999999999", 1},
  };
  for (auto &c : cases) EXPECT_EQ(readtimeo(c.arg), c.want) << c.arg;
}

TEST(Options, WindowSizeReading) {
  struct {
    const char *arg;
    int rows, cols;  // 0: refused
  } cases[] = {
      {"24x132", 24, 132}, {"1x1", 1, 1}, {"65535x65535", 65535, 65535}, {"007x9", 7, 9},
      {"0x0", 0, 0},       {"0x80", 0, 0}, {"24x0", 0, 0},   {"65536x1", 0, 0},
      {"1x65536", 0, 0},   {"abc", 0, 0},  {"24x", 0, 0},    {"x132", 0, 0},
      {"-1x80", 0, 0},     {"+1x80", 0, 0}, {" 1x80", 0, 0}, {"24X80", 0, 0},
      {"24x80x", 0, 0},    {"", 0, 0},     {"99999999999999999999x1", 0, 0},
  };
  for (auto &c : cases) {
    // No case expects -1, so a call that returns 0 without setting both numbers fails.
    int rows = -1, cols = -1;
    int r = readsize(c.arg, &rows, &cols);
    if (c.rows == 0) {
      EXPECT_EQ(r, -1) << c.arg;
    } else {
      EXPECT_EQ(r, 0) << c.arg;
      EXPECT_EQ(rows, c.rows) << c.arg;
      EXPECT_EQ(cols, c.cols) << c.arg;
    }
  }
}

// first is the index in argv of the command's first word, or -1 when the options end the run;
// status is then the exit status.
struct Parsed {
  int first, status, debug, timeo;
  std::string err;
  std::string log, timing;  // -O and -T, "(none)" without them
};

Parsed parse(std::vector<std::string> words) {
  std::vector<std::vector<char>> store;
  std::vector<char *> argv;
  for (auto &w : words) {
    store.emplace_back(w.begin(), w.end());
    store.back().push_back('\0');
  }
  for (auto &s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  // These globals outlive a call, so each parse starts from known values; a timeo of 5 afterwards
  // means no -t was read. The flags and the window size are not reset here: a test that changes
  // them puts them back itself.
  debug = 0;
  timeo = 5;
  optind = 0;  // glibc: start afresh
  opterr = 1;
  Parsed p{};
  testing::internal::CaptureStderr();
  p.first = options((int)words.size(), argv.data(), &p.status);
  p.err = testing::internal::GetCapturedStderr();
  p.debug = debug;
  p.timeo = timeo;
  // They point into the words, which go with this call.
  p.log = logpath ? logpath : "(none)";
  p.timing = timingpath ? timingpath : "(none)";
  // Left set, they would point at freed words and show up as the next parse's paths.
  logpath = timingpath = nullptr;
  return p;
}

TEST(Options, Parsing) {
  progname = "brenvix";
  // Options stop at the first word that is not one: the -v after ssh belongs to the command, and
  // first is 2.
  Parsed p = parse({"brenvix", "-d", "ssh", "-v", "host"});
  EXPECT_EQ(p.first, 2);
  EXPECT_EQ(p.debug, 1);
  EXPECT_EQ(p.err, "");

  // Each d counts, the last -t wins, and -- takes index 5, so the command starts at 6 though it
  // looks like an option.
  p = parse({"brenvix", "-dd", "-t", "12x", "-t3", "--", "-x", "y"});
  EXPECT_EQ(p.first, 6);
  EXPECT_EQ(p.debug, 2);
  EXPECT_EQ(p.timeo, 3);

  p = parse({"brenvix", "ssh", "host"});
  EXPECT_EQ(p.first, 1);
  EXPECT_EQ(p.timeo, 5);

  aflag = eflag = 0;
  p = parse({"brenvix", "-ae", "-s", "50x511", "-s10x20", "ssh", "-e", "host"});
  EXPECT_EQ(p.first, 5);
  EXPECT_EQ(aflag, 1);
  EXPECT_EQ(eflag, 1);
  EXPECT_EQ(winrows, 10);
  EXPECT_EQ(wincols, 20);
  aflag = eflag = 0;
  winrows = 24;
  wincols = 132;

  p = parse({"brenvix", "-O", "a.log", "-Tb.tm", "-O", "c.log", "ssh", "-O", "x", "host"});
  EXPECT_EQ(p.first, 6);
  EXPECT_EQ(p.log, "c.log");
  EXPECT_EQ(p.timing, "b.tm");
}

TEST(Options, EndsEarly) {
  progname = "brenvix";
  const std::string &use = usageline;
  Parsed p = parse({"brenvix", "-v"});
  EXPECT_EQ(p.first, -1);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "brenvix: corbal version " + std::string(version) + "\n");

  // Whichever of -v and -h comes first decides, and the other is not acted on.
  p = parse({"brenvix", "-v", "-h"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err.find("usage"), std::string::npos);

  p = parse({"brenvix", "-h", "-v"});
  EXPECT_EQ(p.status, 64);
  EXPECT_EQ(p.err, use);

  // One word after the program name is too few for a command.
  p = parse({"brenvix", "ssh"});
  EXPECT_EQ(p.status, 64);
  EXPECT_EQ(p.err, use);

  // A timing without its log.
  p = parse({"brenvix", "-T", "t", "ssh", "host"});
  EXPECT_EQ(p.first, -1);
  EXPECT_EQ(p.status, 64);
  EXPECT_EQ(p.err, "brenvix: -T needs -O\n" + use);

  for (auto bad : {std::vector<std::string>{"brenvix", "-x", "a", "b"},
                   std::vector<std::string>{"brenvix", "-t"},
                   std::vector<std::string>{"brenvix", "-O"}}) {
    p = parse(bad);
    EXPECT_EQ(p.status, 64);
    // The parser's own line comes first, then the usage line.
    size_t at = p.err.find(use);
    // The checks below compute with this position, which means nothing if the usage line was not
    // found.
    ASSERT_NE(at, std::string::npos) << p.err;
    EXPECT_GT(at, 0u);
    EXPECT_EQ(at + use.size(), p.err.size());
  }
}

}  // namespace
