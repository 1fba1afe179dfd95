// The caller is left whole, however the run starts or ends: standard
// streams that were closed, a reader that pauses, the terminal's modes and
// the streams' flags after every kind of end, nohup, a background job, and
// the races at the fork and at the final interrupt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "harness.h"

namespace {

std::string shimenv() { return std::string("LD_PRELOAD=") + RACESHIM_LIB; }
const char *asanok = "ASAN_OPTIONS=verify_asan_link_order=0";

// A file in a directory of its own, removed with it.
struct Scratch {
  Scratch() : dir(tmpdir()), path(dir + "/f") {}
  ~Scratch() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

// With a standard stream closed at the start, the pseudo-terminal must not
// land on it: the client's output would come back to it as input, and the
// program's own messages would be typed into the session.
TEST(Caller, ClosedStandardStreams) {
  struct {
    const char *close;
    bool outopen;  // the client's banner must reach the caller
  } cases[] = {{"<&-", true}, {">&-", false}, {"2>&-", true}};
  for (auto &c : cases) {
    Scratch rec;
    std::string cmd = "exec " + brenvix_bin + " -d -t 1 " + tclient_bin + " record " + rec.path +
                      " 800 " + c.close;
    RunOpts o;
    o.keepin = true;
    Result r = run({"bash", "-c", cmd}, o);
    EXPECT_EQ(r.status, 0) << c.close;
    EXPECT_FALSE(r.timedout) << c.close;
    if (c.outopen) {
      EXPECT_EQ(r.out, "banner\n") << c.close;
    }
    EXPECT_EQ(access(rec.path.c_str(), F_OK), 0) << "the client did not finish with " << c.close;
    EXPECT_EQ(slurp(rec.path), "") << "the client was sent input with " << c.close;
  }
}

// Once the client's output has ended, the run waits for the reader as long
// as it is there: the quiet timeout is for the client only.
TEST(Caller, ReaderThatPauses) {
  RunOpts o;
  o.keepin = true;
  o.readdelayms = 2500;
  Result r = brenvix({"-t", "1", tclient_bin, "burst", "70000"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), 70000u);
  EXPECT_TRUE(r.out == run({tclient_bin, "burst", "70000"}).out);
}

// A terminal of the test's own, as the caller's standard input.
struct Tty {
  Tty() {
    m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) || unlockpt(m)) abort();
    s = open(ptsname(m), O_RDWR | O_NOCTTY);
    if (s < 0) abort();
    struct termios t;
    tcgetattr(s, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    tcsetattr(s, TCSANOW, &t);
  }
  ~Tty() {
    close(s);
    close(m);
  }
  bool cooked() const {
    struct termios t;
    return tcgetattr(s, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON);
  }
  int m, s;
};

bool nonblocking(int fd) { return fcntl(fd, F_GETFL) & O_NONBLOCK; }

// The client's process id, from the trace of -d.
int childof(const Result &r) {
  size_t at = r.err.find("child ");
  return at == std::string::npos ? 0 : atoi(r.err.c_str() + at + 6);
}

// Whether the process ends within two seconds (a zombie has ended: who
// collects it is not the program's to say).
bool ends(int pid) {
  for (int i = 0; i < 100; i++, usleep(20000)) {
    std::string st = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = st.rfind(')');
    if (st.empty() || (paren != std::string::npos && st.compare(paren + 1, 3, " Z ") == 0))
      return true;
  }
  return false;
}

// The terminal's modes and the streams' flags are as they were after a
// normal end and after the signals that end the program, which still ends
// by that signal; the client is ended by its closed terminal. Where the
// program cannot have descriptions of its own it changes the caller's
// flags, and puts them back the same way.
TEST(Caller, PutBackAtEveryEnd) {
  struct {
    const char *name;
    int sig;  // 0: the client ends by itself
    bool shared;
  } cases[] = {
      {"normal end", 0, false},        {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},     {"SIGQUIT", SIGQUIT, false},
      {"normal end, shared", 0, true}, {"SIGINT, shared", SIGINT, true},
      {"SIGTERM, shared", SIGTERM, true},
  };
  for (auto &c : cases) {
    Tty tty;
    RunOpts o;
    o.infd = tty.s;
    if (c.shared) o.env = {shimenv(), asanok, "RACESHIM_NOREOPEN=1"};
    if (c.sig) {
      o.signalon = "ready";
      o.signo = c.sig;
    }
    Result r = brenvix({"-d", tclient_bin, "emit", "ready\\n", c.sig ? "@10000" : "@300"}, o);
    EXPECT_EQ(r.status, c.sig ? 128 + c.sig : 0) << c.name << r.err;
    EXPECT_TRUE(tty.cooked()) << c.name << ": the terminal's modes were not put back";
    EXPECT_FALSE(nonblocking(tty.s)) << c.name << ": standard input left non-blocking";
    int pid = childof(r);
    ASSERT_GT(pid, 0) << r.err;
    EXPECT_TRUE(ends(pid)) << c.name << ": the client was left running";
  }
}

// The caller's pipes are never left non-blocking: not after SIGKILL, which
// no handler sees, and not when two runs share them.
TEST(Caller, PipesStayBlocking) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  RunOpts o;
  o.infd = in[0];
  o.outfd = out[1];
  o.signalon = "";
  Result r = run({"bash", "-c", "(sleep 0.5; kill -KILL $$) & exec " + brenvix_bin + " " +
                                    tclient_bin + " emit x @5000"},
                 o);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_FALSE(nonblocking(in[0])) << "standard input after SIGKILL";
  EXPECT_FALSE(nonblocking(out[1])) << "standard output after SIGKILL";

  // The first run ends first: where the second put back what it found,
  // the first one's non-blocking flag would be left behind.
  r = run({"bash", "-c",
           brenvix_bin + " " + tclient_bin + " emit a @600 & sleep 0.2; " + brenvix_bin + " " +
               tclient_bin + " emit b @1200; wait"},
          o);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(nonblocking(in[0])) << "standard input after two runs";
  EXPECT_FALSE(nonblocking(out[1])) << "standard output after two runs";
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// A socket as both standard streams (as under inetd): read and written
// without ever making the caller's socket non-blocking.
TEST(Caller, SocketStreams) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[0], "hello\n", 6), 6);
  RunOpts o;
  o.infd = sv[1];
  o.outfd = sv[1];
  Result r = run({"bash", "-c", "(sleep 0.5; kill -KILL $$) & exec " + brenvix_bin + " " +
                                    tclient_bin + " echo"},
                 o);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_FALSE(nonblocking(sv[1])) << "the caller's socket after SIGKILL";
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  char buf[64];
  ssize_t n = read(sv[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "got hello\n");
  close(sv[0]);
  close(sv[1]);
}

// Started with a hang-up ignored (nohup), the program keeps it ignored.
TEST(Caller, NohupKeepsHangupIgnored) {
  RunOpts o;
  o.keepin = true;
  o.signalon = "ready";
  o.signo = SIGHUP;
  Result r = run({"bash", "-c", "trap '' HUP; exec " + brenvix_bin + " -t 1 " + tclient_bin +
                                    " emit ready\\\\n @2000 end\\\\n"},
                 o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ready\nend\n");
}

// Run as a background job whose standard output is the terminal, the end
// of the run does not stop the program.
TEST(Caller, BackgroundJobEnds) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(m, 0);
  ASSERT_EQ(grantpt(m), 0);
  ASSERT_EQ(unlockpt(m), 0);
  std::string sname = ptsname(m);
  pid_t leader = fork();
  if (leader == 0) {
    // A session leader with the terminal, as a shell is; the job runs in
    // a process group of its own, not the terminal's foreground one.
    setsid();
    int s = open(sname.c_str(), O_RDWR);
    if (s < 0 || ioctl(s, TIOCSCTTY, nullptr) != 0) _exit(10);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(s, 1);
      execl(brenvix_bin.c_str(), brenvix_bin.c_str(), tclient_bin.c_str(), "emit", "done\\n",
            (char *)nullptr);
      _exit(11);
    }
    setpgid(job, job);
    alarm(20);
    int st;
    if (waitpid(job, &st, WUNTRACED) != job) _exit(12);
    if (WIFSTOPPED(st)) {
      kill(job, SIGKILL);
      _exit(13);
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 14);
  }
  std::string seen;
  int st = 0;
  for (int i = 0; i < 1000; i++) {
    char buf[256];
    struct pollfd p = {m, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      ssize_t n = read(m, buf, sizeof buf);
      if (n > 0) seen.append(buf, (size_t)n);
    }
    if (waitpid(leader, &st, WNOHANG) == leader) break;
  }
  close(m);
  ASSERT_TRUE(WIFEXITED(st)) << "the session leader did not end";
  EXPECT_NE(WEXITSTATUS(st), 13) << "the program was stopped";
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(seen.find("done"), std::string::npos) << seen;
}

// A hang-up of standard input after a quiet spell gives the client a whole
// quiet timeout from then on to answer the last input.
TEST(Caller, ReplyAfterQuietSpell) {
  RunOpts o;
  o.input = "slow\n";
  o.keepin = true;
  o.closeinms = 1400;
  Result r = brenvix({"-t", "1", tclient_bin, "slowecho", "2000"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "got slow\n");
}

// The races with the child's end, made wide by a preloaded library: at the
// fork, the child ends before its id is recorded; at the final interrupt,
// it ends between the read of its id and the signal. Neither may leave an
// interrupt for an id that was already collected, and so free for reuse.
TEST(Caller, ChildEndsInTheWindows) {
  struct {
    const char *name;
    std::vector<std::string> env, args;
    bool killed;  // the final interrupt is reached
  } cases[] = {
      {"fork", {"RACESHIM_FORK=300"}, {"-d", "brenvix-no-such-client", "x"}, false},
      {"interrupt", {"RACESHIM_KILL=300"}, {"-t", "1", tclient_bin, "emit", "@8000"}, true},
  };
  for (auto &c : cases) {
    Scratch report;
    RunOpts o;
    o.env = {shimenv(), asanok, "RACESHIM_REPORT=" + report.path};
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    Result r = brenvix(c.args, o);
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_LT(r.secs, 6.0) << c.name;
    std::string seen = slurp(report.path);
    EXPECT_EQ(seen.find("collected"), std::string::npos) << c.name << ": " << seen;
    EXPECT_EQ(seen.find("held") != std::string::npos, c.killed) << c.name << ": " << seen;
  }
}

// The client's last write and its end come together, and the wait sees
// only the hang-up: what it wrote is still read, in the session and in the
// drain (standard input open, and at its end from the start).
TEST(Caller, LastWriteWithTheHangup) {
  for (bool keepin : {true, false}) {
    RunOpts o;
    o.keepin = keepin;
    o.env = {shimenv(), asanok, "RACESHIM_HUPLATE=200"};
    Result r = brenvix({tclient_bin, "emit", "first\\n", "@300", "last\\n"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first\nlast\n") << (keepin ? "standard input open" : "at its end");
  }
}

// A child that cannot become the client ends at once: it does not run the
// parent's exit handlers or flush its buffers.
TEST(Caller, FailedChildEndsAtOnce) {
  Scratch report;
  RunOpts o;
  o.env = {shimenv(), asanok, "RACESHIM_EXIT=1", "RACESHIM_REPORT=" + report.path};
  Result r = brenvix({"brenvix-no-such-client", "x"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brenvix: execvp() failed: No such file or directory\r\n");
  EXPECT_EQ(slurp(report.path), "exit " + std::to_string(r.pid) + "\n");
}

}  // namespace
