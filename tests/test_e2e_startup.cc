// The program end to end: command line, what the client finds, the
// failure lines and statuses of start-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "version.h"

namespace {

const std::string &use = usageline;

TEST(Startup, UsageAndVersion) {
  Result r = brenvix({"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "brenvix: corbal version " BRENVIX_VERSION "\n");
  EXPECT_EQ(r.out, "");

  r = brenvix({"-h", "-v"});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, use);

  r = brenvix({"ssh"});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, use);

  // The option parser's line names the program as every message does,
  // however it was started.
  struct {
    std::vector<std::string> args;
    std::string line;
  } bad[] = {{{"-Z", "ssh", "host"}, "brenvix: invalid option -- 'Z'\n"},
             {{"-t"}, "brenvix: option requires an argument -- 't'\n"}};
  for (auto &c : bad) {
    r = brenvix(c.args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, c.line + use) << brenvix_bin;
  }

  // --help and --version as the first word: standard output, status 0, no
  // client. After a command word they are the client's.
  r = brenvix({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brenvix: corbal version " BRENVIX_VERSION "\n");
  EXPECT_EQ(r.err, "");
  r = brenvix({"--help", tclient_bin, "emit", "ran\\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> help = lines(r.out);
  ASSERT_GE(help.size(), 3u) << r.out;
  EXPECT_EQ(help[0] + "\n", use);
  std::string letters;
  for (size_t i = 1; i + 1 < help.size(); i++) {
    ASSERT_EQ(help[i].compare(0, 3, "  -"), 0) << help[i];
    ASSERT_EQ(help[i].compare(4, 2, "  "), 0) << help[i];
    EXPECT_GT(help[i].size(), 8u) << help[i];
    letters += help[i][3];
  }
  EXPECT_NE(help.back().find("brenvix(1)"), std::string::npos) << help.back();
  // Every option of the usage line has its line.
  for (size_t at = use.find("-"); at != std::string::npos; at = use.find(" [-", at + 1)) {
    size_t from = use[at] == '-' ? at + 1 : at + 3;
    for (size_t k = from; k < use.size() && isalpha((unsigned char)use[k]); k++) {
      EXPECT_NE(letters.find(use[k]), std::string::npos) << use[k];
      if (use[at] != '-') break;
    }
  }
  r = brenvix({tclient_bin, "emit", "--help\\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "--help\n");

  // The name comes from argument zero.
  std::string dir = tmpdir();
  std::string link = dir + "/brenvix.sh";
  ASSERT_EQ(symlink(brenvix_bin.c_str(), link.c_str()), 0);
  r = run({link, "-h"});
  EXPECT_EQ(r.err, use);
  r = run({link, "-Z", "ssh", "host"});
  EXPECT_EQ(r.err, "brenvix: invalid option -- 'Z'\n" + use);
  unlink(link.c_str());
  rmdir(dir.c_str());
}

std::map<std::string, std::string> probe(const std::string &out) {
  std::map<std::string, std::string> m;
  for (auto &l : lines(out)) {
    size_t sp = 0;
    if (l.compare(0, 5, "args=") == 0) {
      m["args"] = l.substr(5);
      continue;
    }
    while (sp < l.size()) {
      size_t eq = l.find('=', sp);
      if (eq == std::string::npos) break;
      size_t end = l.find(' ', eq);
      if (l.compare(0, 4, "fds=") == 0) end = std::string::npos;
      m[l.substr(sp, eq - sp)] = l.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
      if (end == std::string::npos) break;
      sp = end + 1;
    }
  }
  return m;
}

// The client runs on a terminal of 24 by 132 with echo and canonical input
// off, in a session of its own with the terminal as its controlling one.
TEST(Startup, WhatTheClientFinds) {
  RunOpts o;
  o.env = {"DISPLAY=:0", "BRENVIX_KEEP=yes"};
  // A descriptor from 3 to 9 left open by the caller is closed; one from 10
  // up is left open.
  std::string cmd = "exec 5</dev/null 12</dev/null; exec " + brenvix_bin + " -- " + tclient_bin +
                    " probe -v -t 3";
  Result r = run({"bash", "-c", cmd}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  auto m = probe(r.out);
  EXPECT_EQ(m["rows"], "24");
  EXPECT_EQ(m["cols"], "132");
  EXPECT_EQ(m["echo"], "0");
  EXPECT_EQ(m["icanon"], "0");
  EXPECT_EQ(m["vmin"], "1");
  EXPECT_EQ(m["vtime"], "0");
  EXPECT_EQ(m["sid"], "1");
  EXPECT_EQ(m["ctty"], "1");
  EXPECT_EQ(m["tty"], "111");
  EXPECT_EQ(m["display"], "(unset)");
  EXPECT_EQ(m["keep"], "yes");
  EXPECT_EQ(m["fds"], " 12");
  EXPECT_EQ(m["args"], tclient_bin + " probe -v -t 3");
}

// A session leader without a terminal (as under setsid) still gives the
// client its own.
TEST(Startup, FromASessionLeader) {
  if (!have("setsid")) GTEST_SKIP() << "setsid (util-linux) is not installed";
  Result r = run({"setsid", "-w", brenvix_bin, tclient_bin, "probe"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probe(r.out)["ctty"], "1") << r.out;
}

TEST(Startup, ExecFailureReachesTheCaller) {
  RunOpts o;
  o.env = {plainpath};
  Result r = brenvix({"-d", "brenvix-no-such-client", "host"}, o);
  EXPECT_EQ(r.status, 0);
  // The line passes the terminal, which turns LF into CR LF.
  EXPECT_EQ(r.out, "brenvix: execvp() failed: No such file or directory\r\n");
  EXPECT_EQ(r.err.compare(0, 6, "child "), 0) << r.err;
}

bool same(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Standard input that is a terminal is switched to non-canonical mode
// without echo for the run, its other settings kept, and put back as it was
// found when the run ends.
TEST(Startup, TerminalInput) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(m, 0);
  ASSERT_EQ(grantpt(m), 0);
  ASSERT_EQ(unlockpt(m), 0);
  int s = open(ptsname(m), O_RDWR | O_NOCTTY);
  ASSERT_GE(s, 0);
  struct termios before, after;
  ASSERT_EQ(tcgetattr(s, &before), 0);
  before.c_lflag |= ECHO | ICANON | ISIG;
  before.c_cc[VTIME] = 3;
  ASSERT_EQ(tcsetattr(s, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(s, &before), 0);
  RunOpts o;
  o.infd = s;
  Result r = brenvix({tclient_bin, "emit", "ok\n", "@300", "bye\n"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\nbye\n");
  ASSERT_EQ(tcgetattr(s, &after), 0);
  EXPECT_TRUE(same(after, before)) << "modes not put back";
  EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "status flags changed";

  // While the client runs, the modes are the relay's: watched until echo
  // goes off, then checked.
  pid_t pid = fork();
  if (pid == 0) {
    struct termios t;
    for (int i = 0; i < 1000; i++, usleep(5000)) {
      if (tcgetattr(s, &t) != 0 || (t.c_lflag & ECHO)) continue;
      _exit((t.c_lflag & ICANON) == 0 && (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1 &&
                    t.c_cc[VTIME] == 0 && t.c_iflag == before.c_iflag &&
                    t.c_oflag == before.c_oflag
                ? 0
                : 1);
    }
    _exit(2);
  }
  r = brenvix({tclient_bin, "emit", "ok\n", "@400", "bye\n"}, o);
  int st;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "modes during the run";
  close(s);
  close(m);
}

// Without a clone device the legacy search runs, finds no pairs on this
// kind of system, and the allocation fails with ENOENT. The private /dev
// needs root with CAP_SYS_ADMIN and a root whose mounts can be made private
// (not so in a chroot); a machine without them skips the test. A session
// log of an earlier run is left as it was.
TEST(Startup, NoCloneDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a private /dev";
  if (!have("unshare")) GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
  Result ns = run({"unshare", "-m", "true"});
  if (ns.status != 0)
    GTEST_SKIP() << "needs a private mount namespace, which this machine refuses (no "
                    "CAP_SYS_ADMIN, or a chroot): "
                 << ns.err.substr(0, ns.err.find_last_not_of('\n') + 1);
  std::string dir = tmpdir(), log = dir + "/log";
  FILE *f = fopen(log.c_str(), "w");
  fputs("an earlier session\n", f);
  fclose(f);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, log.c_str(), old, 0);
  std::string script =
      "mount -t tmpfs none /dev 2>/dev/null || exit 99; touch /dev/null; "
      "mount --bind /proc/self/fd/9 /dev/null 2>/dev/null; exec " + brenvix_bin + " -O " + log +
      " sh -c true";
  Result r = run({"sh", "-c", "exec 9</dev/null; exec unshare -m sh -c '" + script + "'"});
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  std::string kept = slurp(log);
  unlink(log.c_str());
  rmdir(dir.c_str());
  if (r.status == 99) GTEST_SKIP() << "this machine does not allow a private /dev: " << r.err;
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(r.err, "brenvix: could not allocate pty: No such file or directory\n");
  EXPECT_EQ(kept, "an earlier session\n");
  EXPECT_EQ(st.st_mtime, 1000000000);
}

}  // namespace
