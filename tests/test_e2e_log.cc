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
#include <ctime>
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

// A file's content and modification time.
struct Mark {
  std::string content;
  struct timespec mtime = {0, 0};
  bool operator==(const Mark &o) const {
    return content == o.content && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
Mark mark(const std::string &path) {
  Mark m;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) m.mtime = st.st_mtim;
  m.content = slurp(path);
  return m;
}
// A file with some content, last changed a day ago.
void oldfile(const std::string &path, const std::string &content) {
  FILE *f = fopen(path.c_str(), "w");
  fputs(content.c_str(), f);
  fclose(f);
  struct timespec t[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// The program, its client leaving a mark where it runs.
Result marked(const std::vector<std::string> &args, const std::string &mark) {
  RunOpts o;
  o.timeout = 10;
  std::vector<std::string> av = {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh", brenvix_bin};
  return run(with(with(av, args), {"touch", mark}), o);
}

// A run that never starts changes no file: both are opened before either
// is emptied, one file as both is refused, and a log made for the run is
// removed again.
TEST(SessionLog, NeverStartedChangesNothing) {
  Logdir d;
  std::string keep = d.dir + "/keep.log", hard = d.dir + "/hard", soft = d.dir + "/soft",
              made = d.dir + "/new.log", ran = d.dir + "/ran";
  oldfile(keep, "an earlier session\n");
  ASSERT_EQ(link(keep.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink("keep.log", soft.c_str()), 0);
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-O", keep, "-T", d.dir + "/none/t"}, 73,
       "brenvix: session log: " + d.dir + "/none/t: No such file or directory\n"},
      {{"-O", keep, "-T", keep}, 64, "brenvix: session log: " + keep + ": the same file as " + keep + "\n"},
      {{"-O", keep, "-T", hard}, 64, "brenvix: session log: " + hard + ": the same file as " + keep + "\n"},
      {{"-O", soft, "-T", keep}, 64, "brenvix: session log: " + keep + ": the same file as " + soft + "\n"},
      {{"-O", made, "-T", made}, 64, "brenvix: session log: " + made + ": the same file as " + made + "\n"},
      {{"-O", made, "-T", d.dir + "/none/t"}, 73,
       "brenvix: session log: " + d.dir + "/none/t: No such file or directory\n"},
  };
  Mark was = mark(keep);
  for (auto &c : cases) {
    Result r = marked(c.args, ran);
    std::string what = c.args[1] + " " + c.args[3];
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_TRUE(mark(keep) == was) << what << ": the earlier log was changed: " << slurp(keep);
    EXPECT_EQ(access(made.c_str(), F_OK), -1) << what << ": the new log was left behind";
  }
  usleep(300000);
  EXPECT_EQ(access(ran.c_str(), F_OK), -1) << "the client ran";
  // One name for both, but not a file: nothing is mixed up there.
  Result r = brenvix({"-O", "/dev/null", "-T", "/dev/null", tclient_bin, "emit", "x\\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x\n");
}

// A symbolic link that the caller made is followed, in the directory that
// holds it, however it got there; the file it leads to is made with mode
// 0600 where it is missing.
TEST(SessionLog, OwnLinksFollowed) {
  Logdir d;
  ASSERT_EQ(mkdir((d.dir + "/logs").c_str(), 0700), 0);
  ASSERT_EQ(symlink("logs/today.log", (d.dir + "/current.log").c_str()), 0);
  ASSERT_EQ(symlink((d.dir + "/current.log").c_str(), (d.dir + "/again").c_str()), 0);
  Result r = brenvix({"-O", d.dir + "/again", "-T", d.dir + "/logs/today.tm", tclient_bin, "emit", "x\\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body(d.dir + "/logs/today.log"), "x\n");
  struct stat st;
  ASSERT_EQ(lstat((d.dir + "/current.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((d.dir + "/logs/today.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link the kernel opens though its text names nothing: the caller's
  // standard error, a pipe.
  r = brenvix({"-O", "/dev/stderr", tclient_bin, "emit", "x\\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("Script started on [^\n]*\nx\n"))) << r.err;
}

// In a sticky directory that others may write, what another user planted
// is refused before anything is written, and the file it leads to is left
// as it was; the caller's own links and files, and the directory owner's
// links, are taken. A link swapped in while the log is opened is caught.
TEST(SessionLog, SharedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user (nobody)";
  const uid_t nobody = 65534;
  Logdir d;
  std::string tmp = d.dir + "/tmp", grp = d.dir + "/grp", theirs = d.dir + "/theirs",
              target = d.dir + "/important", ran = d.dir + "/ran";
  for (auto &dir : {tmp, grp, theirs}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  ASSERT_EQ(chmod(grp.c_str(), 01770), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 01777), 0);
  ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
  auto plantlink = [&](const std::string &to, const std::string &at, uid_t uid) {
    ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(lchown(at.c_str(), uid, uid), 0) << at;
  };
  plantlink(target, tmp + "/sw.log", nobody);
  plantlink(target, grp + "/sw.log", nobody);
  plantlink(tmp + "/sw.log", tmp + "/mine", 0);  // the caller's, to theirs
  oldfile(tmp + "/planted", "theirs\n");
  ASSERT_EQ(chown((tmp + "/planted").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod((tmp + "/planted").c_str(), 0666), 0);
  oldfile(target, "precious\n");
  oldfile(d.log, "an earlier session\n");
  const std::string link = ": not followed: another user's symbolic link in a shared sticky directory\n";
  const std::string file = ": not opened: another user's file in a shared sticky directory\n";
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"-O", tmp + "/sw.log"}, tmp + "/sw.log" + link},
      {{"-O", grp + "/sw.log"}, grp + "/sw.log" + link},
      {{"-O", tmp + "/mine"}, tmp + "/sw.log" + link},
      {{"-O", tmp + "/planted"}, tmp + "/planted" + file},
      {{"-O", d.log, "-T", tmp + "/sw.log"}, tmp + "/sw.log" + link},
  };
  std::vector<std::pair<std::string, Mark>> kept = {{target, mark(target)},
                                                   {tmp + "/planted", mark(tmp + "/planted")},
                                                   {d.log, mark(d.log)}};
  for (auto &c : refused) {
    Result r = marked(c.args, ran);
    EXPECT_EQ(r.status, 73) << c.args.back();
    EXPECT_EQ(r.err, "brenvix: session log: " + c.err) << c.args.back();
    for (auto &k : kept) EXPECT_TRUE(mark(k.first) == k.second) << c.args.back() << ": " << k.first << " changed";
  }
  usleep(300000);
  EXPECT_EQ(access(ran.c_str(), F_OK), -1) << "the client ran";

  // Taken: the caller's link and file there, and a link of the
  // directory's owner; the caller's file keeps its mode.
  std::string own = d.dir + "/own.log";
  plantlink(own, tmp + "/ownlink", 0);
  oldfile(tmp + "/myfile", "old\n");
  ASSERT_EQ(chmod((tmp + "/myfile").c_str(), 0640), 0);
  plantlink(own, theirs + "/ownerslink", nobody);
  for (auto &path : {tmp + "/ownlink", tmp + "/myfile", theirs + "/ownerslink"}) {
    Result r = brenvix({"-O", path, tclient_bin, "emit", "x\\n"});
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_EQ(body(path), "x\n") << path;
  }
  struct stat st;
  ASSERT_EQ(stat((tmp + "/myfile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Another user's link put in the place of the caller's file between the
  // look and the open.
  RunOpts o;
  o.env = {std::string("LD_PRELOAD=") + RACESHIM_LIB, "ASAN_OPTIONS=verify_asan_link_order=0",
           "RACESHIM_PLANT=" + tmp + "/myfile:" + target};
  Result r = brenvix({"-O", tmp + "/myfile", tclient_bin, "emit", "x\\n"}, o);
  EXPECT_EQ(r.status, 73);
  EXPECT_EQ(r.err, "brenvix: session log: " + tmp + "/myfile" + link);
  EXPECT_TRUE(mark(target) == kept[0].second) << "the link's target was changed";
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
