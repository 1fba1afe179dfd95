// The session log of -O and its timing of -T, end to end: the client's raw
// bytes behind script's header line, a timing that util-linux scriptreplay
// replays, the files' modes, and what a log that cannot be written does to
// the session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// A directory of its own for the log files, gone when the test ends.
struct Logdir {
  std::string dir = tmpdir(), log = dir + "/log", timing = dir + "/timing";
  ~Logdir() {
    int rc = system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
  }
};

const std::regex header(
    "Script started on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} "
    "\\[COLUMNS=\"([0-9]+)\" LINES=\"([0-9]+)\"\\]\n");

// The log after its header line; the header in *head.
std::string body(const std::string &log, std::string *head = nullptr) {
  std::string s = slurp(log);
  size_t nl = s.find('\n');
  if (nl == std::string::npos) nl = s.size() - 1;
  if (head) *head = s.substr(0, nl + 1);
  return s.substr(nl + 1);
}

// The byte counts of the timing lines, or an empty list where a line is
// not "seconds.micros count".
std::vector<long> counts(const std::string &timing) {
  static const std::regex line("[0-9]+\\.[0-9]{6} ([0-9]+)");
  std::vector<long> v;
  for (auto &l : lines(slurp(timing))) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) return {};
    v.push_back(std::stol(m[1]));
  }
  return v;
}

long sum(const std::vector<long> &v) {
  long s = 0;
  for (long n : v) s += n;
  return s;
}

// What the client writes, as it writes it: the same words without the
// pauses, to a pipe.
std::string raw(std::vector<std::string> words) {
  std::vector<std::string> av{tclient_bin};
  for (auto &w : words)
    if (w[0] != '@' || w == "@") av.push_back(w);
  return run(av).out;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The log holds the client's bytes, each read as it came, whatever the
// cleaning made of them; the timing accounts for every byte.
TEST(SessionLog, ClientBytesAsRead) {
  const std::vector<std::string> cases[] = {
      {"emit", "first line\\nsecond line\\r\\nprompt> "},
      {"emit", "\\e[2J\\e[1;1H\\e7\\e[1;24r\\e8\\e[7m Menu \\e[0m\\e[?25l\\e[3;5Hitem 1\\e[K\\r\\n",
       "\\e[4;5Hitem 2\\e[?25h\\a\\e]0;title\\a\\e(B\\e[1;32mok\\e[m\\e[?6l\\e[?7l\\eE\\n"},
      {"emit", "abc\\e[", "@200", "2Jdef\\e", "@200", "[K\\n\\e]0;ti", "@200", "tle\\a$ "},
      {"emit", "\\0\\0a\\0b\\x80\\xfe\\xff\\xc3\\xa9\\e\\0\\n", "@200", "\\x9b2J\\x7f\\x1b"},
      {"burst", "1000000"},
  };
  for (bool a : {false, true}) {
    for (auto &c : cases) {
      Logdir d;
      Result r = brenvix(with(a ? std::vector<std::string>{"-a"} : std::vector<std::string>{},
                              with({"-O", d.log, "-T", d.timing, tclient_bin}, c)));
      std::string what = (a ? "-a " : "") + c[1];
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_EQ(r.err, "") << what;
      std::string head, got = body(d.log, &head);
      EXPECT_TRUE(got == raw(c)) << what << ": " << got.size() << " bytes";
      EXPECT_TRUE(std::regex_match(head, header)) << head;
      std::vector<long> v = counts(d.timing);
      EXPECT_EQ(sum(v), (long)got.size()) << what;
      // Each pause is a read of its own at least.
      EXPECT_GE(v.size(), (size_t)std::count(c.begin(), c.end(), "@200") + 1) << what;
    }
  }
}

// The header gives the client's window as script does; -O without -T
// writes no timing anywhere.
TEST(SessionLog, HeaderAndLogAlone) {
  Logdir d;
  Result r = brenvix({"-s", "50x511", "-O", d.log, tclient_bin, "emit", "x\\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string head;
  EXPECT_EQ(body(d.log, &head), "x\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(head, m, header)) << head;
  EXPECT_EQ(m[1].str(), "511");
  EXPECT_EQ(m[2].str(), "50");
  EXPECT_EQ(access(d.timing.c_str(), F_OK), -1);
}

// util-linux scriptreplay plays the files back as the client wrote its
// bytes, in both of its argument orders, and sees the pause.
TEST(SessionLog, Replays) {
  if (!have("scriptreplay")) {
    if (getenv("CI")) FAIL() << "scriptreplay is not installed (Debian package bsdutils)";
    GTEST_SKIP() << "scriptreplay is not installed (Debian package bsdutils)";
  }
  Logdir d;
  std::vector<std::string> c = {"emit", "login: ", "@400", "\\e[2J\\e[1;1Hmenu\\e[7m x \\e[0m\\r\\n",
                                "@100", "\\0\\xff\\xc3\\xa9 end\\r\\n"};
  Result r = brenvix(with({"-O", d.log, "-T", d.timing, tclient_bin}, c));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = raw(c);
  // scriptreplay ends what it plays with a line feed of its own.
  for (auto args : {std::vector<std::string>{"scriptreplay", "-d", "1000", "-T", d.timing, "-O", d.log},
                    std::vector<std::string>{"scriptreplay", d.timing, d.log, "1000"}}) {
    RunOpts o;
    o.timeout = 20;
    Result p = run(args, o);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(p.out == want + "\n") << args[1] << ": " << p.out.size() << " bytes";
  }
  // The second read came after the client's pause.
  std::string t = slurp(d.timing);
  size_t nl = t.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_GE(atof(t.c_str() + nl + 1), 0.35) << t;
}

// The caller's input reaches the client and never the log.
TEST(SessionLog, CallerInputNotLogged) {
  Logdir d;
  std::string got = d.dir + "/got";
  RunOpts o;
  o.input = "secret-password\n";
  o.inputon = "banner";
  Result r = brenvix({"-O", d.log, "-T", d.timing, tclient_bin, "record", got, "1000"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(got), "secret-password\n");
  EXPECT_EQ(body(d.log), "banner\n");
  EXPECT_EQ(sum(counts(d.timing)), 7);
}

// The files are the caller's alone: 0600 less the umask, an old one
// truncated, neither open in the client.
TEST(SessionLog, Files) {
  struct {
    const char *umask;
    mode_t want;
  } cases[] = {{"022", 0600}, {"077", 0600}, {"277", 0400}, {"000", 0600}};
  for (auto &c : cases) {
    Logdir d;
    Result r = run({"sh", "-c", std::string("umask ") + c.umask + "; exec \"$@\"", "sh", brenvix_bin,
                    "-O", d.log, "-T", d.timing, tclient_bin, "emit", "x\\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (auto &f : {d.log, d.timing}) {
      struct stat st;
      ASSERT_EQ(stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.want) << c.umask << " " << f;
    }
  }
  Logdir d;
  FILE *f = fopen(d.log.c_str(), "w");
  fputs(std::string(10000, 'o').c_str(), f);
  fclose(f);
  Result r = brenvix({"-O", d.log, "-T", d.timing, tclient_bin, "probe"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got = body(d.log);
  EXPECT_TRUE(got == r.out) << "an old log of 10000 bytes became " << got.size();
  EXPECT_NE(r.out.find("\nfds=\n"), std::string::npos) << r.out;
}

// A log that cannot be opened ends the run before the client starts.
TEST(SessionLog, CannotOpen) {
  Logdir d;
  std::string mark = d.dir + "/mark", fifo = d.dir + "/fifo", ro = d.dir + "/ro";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(ro.c_str(), 0500), 0);
  const std::vector<std::string> touch = {"touch", mark};
  struct {
    std::vector<std::string> args;
    std::string path, why;
  } cases[] = {
      {{"-O", d.dir + "/none/log"}, d.dir + "/none/log", "No such file or directory"},
      {{"-O", d.dir}, d.dir, "Is a directory"},
      // Nobody reads the FIFO: the open does not wait for a reader.
      {{"-O", fifo}, fifo, "No such device or address"},
      {{"-O", d.log, "-T", d.dir + "/none/t"}, d.dir + "/none/t", "No such file or directory"},
      {{"-O", ro + "/log"}, ro + "/log", "Permission denied"},
  };
  for (auto &c : cases) {
    // With hang-ups ignored, a client started by mistake would leave its
    // mark even when its terminal went at once.
    std::vector<std::string> av = {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh"};
    if (c.why == "Permission denied" && geteuid() == 0) {
      // Root writes anywhere: the run is an ordinary user's.
      if (!have("setpriv")) continue;
      av = with(av, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    RunOpts o;
    o.timeout = 10;
    Result r = run(with(with(av, {brenvix_bin}), with(c.args, touch)), o);
    EXPECT_EQ(r.status, 73) << c.path;
    EXPECT_EQ(r.err, "brenvix: session log: " + c.path + ": " + c.why + "\n");
  }
  // A timing without its log is a usage error, and nothing runs either.
  Result r = brenvix(with({"-T", d.timing}, touch));
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err.compare(0, 27, "brenvix: -T needs -O\nusage:"), 0) << r.err;
  EXPECT_EQ(access(d.timing.c_str(), F_OK), -1);
  // A client started by mistake would have outlived the run.
  usleep(300000);
  EXPECT_EQ(access(mark.c_str(), F_OK), -1) << "the client ran";
}

// A log that cannot be written is said once; the session goes on with its
// output whole, and the run ends with 74, before the client's status.
TEST(SessionLog, FullDevice) {
  Logdir d;
  std::vector<std::string> c = {tclient_bin, "emit", "one\\n", "@200", "two\\n", "@200", "three\\n"};
  for (auto args : {std::vector<std::string>{"-O", "/dev/full"},
                    std::vector<std::string>{"-O", d.log, "-T", "/dev/full"}}) {
    Result r = brenvix(with(args, c));
    EXPECT_EQ(r.status, 74) << args[1];
    EXPECT_EQ(r.err, "brenvix: session log: No space left on device\n");
    EXPECT_EQ(r.out, "one\ntwo\nthree\n");
  }
  for (std::string log : {std::string("/dev/full"), d.log}) {
    Result r = brenvix({"-e", "-O", log, tclient_bin, "exit", "3"});
    EXPECT_EQ(r.status, log == d.log ? 3 : 74) << log;
  }
}

// A file system that fills in the session: what was logged stays, the
// failure is said once, the caller gets everything.
TEST(SessionLog, FileSystemFills) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  if (!have("unshare")) GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
  Result ns = run({"unshare", "-m", "true"});
  if (ns.status != 0)
    GTEST_SKIP() << "needs a private mount namespace, which this machine refuses: " << ns.err;
  Logdir d;
  std::string mnt = d.dir + "/mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
  std::string script = "mount -t tmpfs -o size=128k none " + mnt + " || exit 99; " + brenvix_bin +
                       " -O " + mnt + "/log -T " + mnt + "/timing " + tclient_bin +
                       " burst 1000000; s=$?; cp " + mnt + "/log " + mnt + "/timing " + d.dir +
                       "; exit $s";
  RunOpts o;
  o.timeout = 60;
  Result r = run({"unshare", "-m", "--propagation", "private", "sh", "-c", script}, o);
  if (r.status == 99) GTEST_SKIP() << "this machine does not allow a tmpfs mount: " << r.err;
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(r.err, "brenvix: session log: No space left on device\n");
  std::string want = run({tclient_bin, "burst", "1000000"}).out;
  EXPECT_TRUE(r.out == want) << r.out.size() << " bytes";
  std::string got = body(d.log);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), 128u << 10);
  EXPECT_EQ(want.compare(0, got.size(), got), 0);
}

// Each read from the client's terminal is one write to the log and one to
// the timing, and nothing more.
TEST(SessionLog, OneWriteEachPerRead) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  Logdir d;
  std::string trace = d.dir + "/trace";
  RunOpts o;
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check cannot run under ptrace
  Result r = run({"strace", "-o", trace, "-e", "trace=openat,read,write", "-e", "signal=none", "-s",
                  "0", brenvix_bin, "-O", d.log, "-T", d.timing, tclient_bin, "emit", "one\\n",
                  "@200", "two\\n", "@200", "three\\n"},
                 o);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string pty, log, timing;
  std::vector<std::string> seen;  // per read of the terminal: the log's writes
  for (auto &l : lines(slurp(trace))) {
    size_t eq = l.rfind("= ");
    if (eq == std::string::npos) continue;
    std::string ret = l.substr(eq + 2, l.find(' ', eq + 2) - eq - 2);
    if (l.compare(0, 7, "openat(") == 0) {
      if (l.find("\"/dev/ptmx\"") != std::string::npos) pty = ret;
      if (l.find("\"" + d.log + "\"") != std::string::npos) log = ret;
      if (l.find("\"" + d.timing + "\"") != std::string::npos) timing = ret;
    } else if (!pty.empty() && l.compare(0, 6 + pty.size(), "read(" + pty + ",") == 0) {
      if (ret != "-1" && ret != "0") seen.push_back("read " + ret);
    } else if (!log.empty() && l.compare(0, 7 + log.size(), "write(" + log + ",") == 0) {
      seen.push_back("log " + ret);
    } else if (!timing.empty() && l.compare(0, 7 + timing.size(), "write(" + timing + ",") == 0) {
      seen.push_back("timing");
    }
  }
  ASSERT_FALSE(pty.empty() || log.empty() || timing.empty()) << slurp(trace);
  // The header, then for each read its bytes and its line.
  std::vector<std::string> want;
  for (const char *n : {"4", "4", "6"}) want.insert(want.end(), {std::string("read ") + n, std::string("log ") + n, "timing"});
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].compare(0, 4, "log "), 0);
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), want);
}

}  // namespace
