// The caller is left whole, however the run starts or ends: standard
// streams that were closed, a reader that pauses, the terminal's modes and
// the streams' flags after every kind of end and across a stop, signals
// left ignored, nohup, a background job, and the races at the fork and at
// the final interrupt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// The end of any standard input but a terminal's ends the caller's input as
// a pipe's hang-up does: what it held reaches the client, which is given
// the quiet timeout to answer and is then interrupted. (A file or
// /dev/null stays readable at its end; a socket's end is no hang-up.)
TEST(Caller, InputThatEnds) {
  const std::string lines3 = "one\ntwo\nthree\n";
  const std::vector<std::string> answers = {"device: one", "device: two", "device: three"};
  Scratch file, fifo;
  {
    FILE *f = fopen(file.path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(lines3.c_str(), f);
    fclose(f);
  }
  ASSERT_EQ(mkfifo((fifo.dir + "/fifo").c_str(), 0600), 0);
  struct {
    const char *name, *redirect;  // standard input as the shell gives it
    int fd;                       // or this descriptor
    bool answered;
  } cases[] = {
      {"a regular file", "", -1, true},     {"/dev/null", "</dev/null", -1, false},
      {"closed", "<&-", -1, false},         {"a socket shut down", "", -1, true},
      {"a FIFO", "", -1, true},             {"a pipe", nullptr, -1, true},
  };
  cases[0].fd = open(file.path.c_str(), O_RDONLY);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[0], lines3.data(), lines3.size()), (ssize_t)lines3.size());
  shutdown(sv[0], SHUT_WR);
  cases[3].fd = sv[1];
  // The writer is gone before the run starts, its lines left in the FIFO.
  cases[4].fd = open((fifo.dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  int w = open((fifo.dir + "/fifo").c_str(), O_WRONLY);
  ASSERT_EQ(write(w, lines3.data(), lines3.size()), (ssize_t)lines3.size());
  close(w);
  fcntl(cases[4].fd, F_SETFL, 0);
  for (auto &c : cases) {
    RunOpts o;
    o.timeout = 20;
    o.infd = c.fd;
    if (c.redirect == nullptr) o.input = lines3;
    Result r = run({"bash", "-c",
                    "exec " + brenvix_bin + " -t 1 sh -c 'while read l; do echo \"device: $l\"; done' " +
                        (c.redirect ? c.redirect : "")},
                   o);
    EXPECT_FALSE(r.timedout) << c.name << ": the run did not end";
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(lines(r.out), c.answered ? answers : std::vector<std::string>{}) << c.name;
  }
  for (int fd : {cases[0].fd, sv[0], sv[1], cases[4].fd}) close(fd);
  unlink((fifo.dir + "/fifo").c_str());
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
  // The program's modes: no echo, reads of one byte.
  bool raw() const {
    struct termios t;
    return tcgetattr(s, &t) == 0 && !(t.c_lflag & (ECHO | ICANON)) && t.c_cc[VMIN] == 1;
  }
  // What a shell sets for itself when it takes the terminal back.
  void cook() const {
    struct termios t;
    tcgetattr(s, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    tcsetattr(s, TCSANOW, &t);
  }
  void type(const std::string &text) const {
    ssize_t n = write(m, text.data(), text.size());
    (void)n;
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
    const char *shim = nullptr;
  } cases[] = {
      {"normal end", 0, false},        {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},     {"SIGQUIT", SIGQUIT, false},
      {"SIGIO", SIGIO, false},         {"SIGRTMIN", SIGRTMIN, false},
      {"SIGRTMAX", SIGRTMAX, false},   {"SIGABRT", SIGABRT, false},
      {"normal end, shared", 0, true}, {"SIGINT, shared", SIGINT, true},
      {"SIGTERM, shared", SIGTERM, true},
      // A continue right after the last restore changes nothing.
      {"continued at the end", 0, false, "RACESHIM_CONT=1"},
  };
  for (auto &c : cases) {
    Tty tty;
    RunOpts o;
    o.infd = tty.s;
    if (c.shared) o.env = {shimenv(), asanok, "RACESHIM_NOREOPEN=1"};
    if (c.shim) o.env = {shimenv(), asanok, c.shim};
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

// Within two seconds, what ok says.
template <typename F>
bool soon(F ok) {
  for (int i = 0; i < 100; i++, usleep(20000))
    if (ok()) return true;
  return ok();
}

// The program running beside the test, standard input the test's terminal,
// standard output and error one pipe; killed if the test leaves it running.
struct Live {
  Live(int in, const std::vector<std::string> &args, const std::vector<std::string> &env,
       bool orphan) {
    int p[2];
    if (pipe(p) != 0) abort();
    pid = fork();
    if (pid == 0) {
      // A process group of its own under the test's, as a shell's job; or
      // a session of its own, where no stop is allowed.
      if (orphan)
        setsid();
      else
        setpgid(0, 0);
      dup2(in, 0);
      dup2(p[1], 1);
      dup2(p[1], 2);
      for (int fd = 3; fd < 64; fd++) close(fd);
      for (auto &e : env) putenv(strdup(e.c_str()));
      std::vector<char *> av{strdup(brenvix_bin.c_str())};
      for (auto &a : args) av.push_back(strdup(a.c_str()));
      av.push_back(nullptr);
      execv(av[0], av.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
    fcntl(out, F_SETFL, O_NONBLOCK);
  }
  ~Live() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
  }
  // Whether the output holds text within two seconds.
  bool shows(const std::string &text) {
    return soon([&] {
      char buf[512];
      ssize_t n;
      while ((n = read(out, buf, sizeof buf)) > 0) seen.append(buf, (size_t)n);
      return seen.find(text) != std::string::npos;
    });
  }
  // The signal that stopped it within two seconds, or 0.
  int stopped() {
    int st, sig = 0;
    soon([&] { return waitpid(pid, &st, WNOHANG | WUNTRACED) == pid; }) && WIFSTOPPED(st) &&
        (sig = WSTOPSIG(st));
    return sig;
  }
  // Its exit status within two seconds, or -1.
  int status() {
    int st;
    if (!soon([&] { return waitpid(pid, &st, WNOHANG) == pid; })) return -1;
    pid = 0;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  pid_t pid;
  int out;
  std::string seen;
};

// Stopped, the program leaves the caller's terminal and flags as it found
// them for the shell; continued, it sets its own again over what the shell
// set, and the session goes on; at the end they are put back. SIGSTOP
// cannot be caught: the continue alone mends. Where no stop is allowed (an
// orphaned process group), the run goes on with its own modes.
TEST(Caller, StopAndContinue) {
  struct {
    const char *name;
    int sig;
    bool shared;   // the caller's flags must be changed
    bool orphan;   // no stop is allowed
  } cases[] = {
      {"SIGTSTP", SIGTSTP, false, false},          {"SIGTTIN", SIGTTIN, false, false},
      {"SIGTTOU", SIGTTOU, false, false},          {"SIGSTOP", SIGSTOP, false, false},
      {"SIGTSTP, shared", SIGTSTP, true, false},   {"SIGTSTP, orphaned", SIGTSTP, false, true},
  };
  for (auto &c : cases) {
    Tty tty;
    std::vector<std::string> env;
    if (c.shared) env = {shimenv(), asanok, "RACESHIM_NOREOPEN=1"};
    Live run(tty.s, {tclient_bin, "echo"}, env, c.orphan);
    ASSERT_TRUE(soon([&] { return tty.raw(); })) << c.name << ": the run's modes were not set";
    ASSERT_EQ(kill(run.pid, c.sig), 0);
    if (!c.orphan) {
      ASSERT_EQ(run.stopped(), c.sig) << c.name << ": not stopped";
      if (c.sig != SIGSTOP) {
        EXPECT_TRUE(tty.cooked()) << c.name << ": stopped with the run's modes";
        EXPECT_FALSE(nonblocking(tty.s)) << c.name << ": stopped with the run's flags";
      }
      tty.cook();
      ASSERT_EQ(kill(run.pid, SIGCONT), 0);
      EXPECT_TRUE(soon([&] { return tty.raw(); })) << c.name << ": continued with the shell's modes";
    }
    tty.type("hello\r");
    EXPECT_TRUE(run.shows("got hello\n")) << c.name << ": " << run.seen;
    EXPECT_TRUE(tty.raw()) << c.name << ": the session went on with the shell's modes";
    EXPECT_EQ(nonblocking(tty.s), c.shared) << c.name;
    tty.type("quit\r");
    EXPECT_EQ(run.status(), 0) << c.name << ": " << run.seen;
    EXPECT_TRUE(tty.cooked()) << c.name << ": the modes were not put back at the end";
    EXPECT_FALSE(nonblocking(tty.s)) << c.name;
  }
}

// A terminal's end of file (the end character typed in canonical mode) is
// not the end of the caller's input: the session goes on for the client.
TEST(Caller, TerminalEndOfFileGoesOn) {
  Tty tty;
  Live run(tty.s, {"-t", "1", tclient_bin, "emit", "ready\\n", "@1500", "late\\n"}, {}, false);
  ASSERT_TRUE(run.shows("ready")) << run.seen;
  ASSERT_TRUE(soon([&] { return tty.raw(); }));
  tty.cook();
  tty.type("\004");
  EXPECT_TRUE(run.shows("late")) << run.seen;
  EXPECT_EQ(run.status(), 0) << run.seen;
}

// A stop does not count as the client's quiet: stopped in the drain for
// longer than the timeout, the run still takes what the client wrote
// meanwhile.
TEST(Caller, StoppedInTheDrain) {
  Scratch go, wrote;
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  close(in[1]);
  std::string client = "echo ready; while [ ! -e " + go.path + " ]; do sleep 0.02; done; " +
                       "echo late; touch " + wrote.path + "; sleep 10";
  Live run(in[0], {"-t", "2", "sh", "-c", client}, {}, false);
  close(in[0]);
  ASSERT_TRUE(run.shows("ready")) << run.seen;
  ASSERT_EQ(kill(run.pid, SIGTSTP), 0);
  ASSERT_EQ(run.stopped(), SIGTSTP);
  close(open(go.path.c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(soon([&] { return access(wrote.path.c_str(), F_OK) == 0; }));
  // Past the timeout, counted from before the stop.
  usleep(2300 * 1000);
  ASSERT_EQ(kill(run.pid, SIGCONT), 0);
  EXPECT_TRUE(run.shows("late")) << run.seen;
}

// A shell with job control, in a process of its own: a session leader with
// the test's terminal as its controlling one, which runs the program (with
// -d, so that each continue it takes is seen) as a job in a process group
// of its own, in the foreground or the background. run() gives the script
// a check() to call after each step; it returns the number of the first
// step that failed, or 0.
struct Shell {
  int s = -1, p[2] = {-1, -1};
  pid_t job = 0;
  std::string seen;

  static int run(const Tty &tty, bool foreground,
                 const std::function<void(Shell &, const std::function<void(bool)> &)> &script) {
    pid_t leader = fork();
    if (leader == 0) {
      alarm(20);
      int step = 0;
      auto check = [&](bool ok) {
        step++;
        if (!ok) _exit(step);
      };
      Shell sh;
      check(sh.start(tty, foreground));
      script(sh, check);
      _exit(0);
    }
    int st = 0;
    if (waitpid(leader, &st, 0) != leader || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
  }

  bool start(const Tty &tty, bool foreground) {
    setsid();
    s = open(ptsname(tty.m), O_RDWR);
    if (s < 0 || ioctl(s, TIOCSCTTY, nullptr) != 0 || pipe(p) != 0) return false;
    // The shell takes the terminal back from the background.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (foreground) tcsetpgrp(s, getpgrp());
      sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
      dup2(s, 0);
      dup2(p[1], 1);
      dup2(p[1], 2);
      execl(brenvix_bin.c_str(), brenvix_bin.c_str(), "-d", tclient_bin.c_str(), "echo",
            (char *)nullptr);
      _exit(127);
    }
    setpgid(job, job);
    close(p[1]);
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    return job > 0;
  }
  // Whether the job's output holds text `times` times, within two seconds.
  bool shows(const std::string &text, int times = 1) {
    return soon([&] {
      char buf[512];
      ssize_t n;
      while ((n = read(p[0], buf, sizeof buf)) > 0) seen.append(buf, (size_t)n);
      int k = 0;
      for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1))
        k++;
      return k >= times;
    });
  }
  // The n-th continue the job has taken.
  bool continued(int n) { return shows("GOT SIGNAL " + std::to_string(SIGCONT) + "\n", n); }
  // Whether the job stops, with sig when it is not 0.
  bool stops(int sig) {
    int st;
    if (sig) kill(job, sig);
    return soon([&] { return waitpid(job, &st, WNOHANG | WUNTRACED) == job; }) &&
           WIFSTOPPED(st);
  }
  bool ends() {
    int st;
    return soon([&] { return waitpid(job, &st, WNOHANG) == job; }) && WIFEXITED(st) &&
           WEXITSTATUS(st) == 0;
  }
  // The session goes on, and ends with the terminal put back.
  void finish(const Tty &tty, const std::function<void(bool)> &check) {
    tty.type("hello\r");
    check(shows("got hello"));
    tty.type("quit\r");
    check(ends());
    check(tty.cooked());
  }
  void take() const { tcsetpgrp(s, getpgrp()); }
  void fg() const {
    tcsetpgrp(s, job);
    kill(job, SIGCONT);
  }
  void bg() const { kill(job, SIGCONT); }
};

// The failed step of a shell's script, named.
std::string failedstep(int step, const std::vector<const char *> &what) {
  if (step <= 0) return step < 0 ? "the shell was killed" : "";
  if (step == 1) return "set-up failed";
  return step - 2 < (int)what.size() ? what[step - 2] : "?";
}

// Job control as a shell does it: Ctrl-Z puts the terminal back; continued
// in the background (bg) the run leaves the shell's modes alone, also when
// it stops there; brought back (fg) it sets its own again; a second Ctrl-Z
// is like the first; the session goes on.
TEST(Caller, JobControl) {
  Tty tty;
  int step = Shell::run(tty, true, [&](Shell &sh, const std::function<void(bool)> &check) {
    check(soon([&] { return tty.raw(); }));
    check(sh.stops(SIGTSTP));
    check(tty.cooked());
    // The shell's modes differ from those the run found.
    sh.take();
    tty.cook();
    struct termios mine;
    tcgetattr(tty.s, &mine);
    mine.c_cc[VERASE] = '\b';
    tcsetattr(tty.s, TCSANOW, &mine);
    auto shells = [&] {
      struct termios t;
      return tcgetattr(tty.s, &t) == 0 && t.c_lflag == mine.c_lflag &&
             t.c_cc[VERASE] == mine.c_cc[VERASE];
    };
    sh.bg();
    check(sh.continued(1));
    check(shells());
    check(sh.stops(SIGTTIN));
    check(shells());
    sh.fg();
    check(sh.continued(2) && tty.raw());
    check(sh.stops(SIGTSTP) && tty.cooked());
    sh.fg();
    check(sh.continued(3) && tty.raw());
    sh.finish(tty, check);
  });
  EXPECT_EQ(step, 0) << failedstep(step, {
                            "the run's modes were not set",
                            "SIGTSTP did not stop the job",
                            "stopped with the run's modes",
                            "the continue in the background was not seen",
                            "continued in the background, the run changed the shell's modes",
                            "SIGTTIN did not stop the job in the background",
                            "stopped in the background, the run changed the shell's modes",
                            "brought to the foreground, the run did not set its modes",
                            "a second SIGTSTP left the run's modes",
                            "continued again, the run did not set its modes",
                            "the session did not go on",
                            "the run did not end",
                            "the modes were not put back at the end",
                        });
}

// Started in the background, the run stops as it sets its modes, and goes
// on with them once brought to the foreground (the interrupted call is
// made again, not failed).
TEST(Caller, StartedInTheBackground) {
  Tty tty;
  int step = Shell::run(tty, false, [&](Shell &sh, const std::function<void(bool)> &check) {
    check(sh.stops(0));
    check(tty.cooked());
    sh.fg();
    check(sh.continued(1) && soon([&] { return tty.raw(); }));
    sh.finish(tty, check);
  });
  EXPECT_EQ(step, 0) << failedstep(step, {
                            "the job did not stop",
                            "the job changed the terminal from the background",
                            "brought to the foreground, the run did not set its modes",
                            "the session did not go on",
                            "the run did not end",
                            "the modes were not put back at the end",
                        });
}

// Signals that the caller left ignored stay ignored, in the program, which
// neither stops nor ends by them, and in the client.
TEST(Caller, IgnoredStayIgnored) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGIO, SIGRTMIN, SIGINT}) {
    std::string name = strsignal(sig);
    RunOpts o;
    o.keepin = true;
    o.signalon = "ignored";
    o.signo = sig;
    o.timeout = 10;
    Result r = run({"bash", "-c", "trap '' " + std::to_string(sig) + "; exec " + brenvix_bin +
                                      " " + tclient_bin + " ignored 500"},
                   o);
    EXPECT_FALSE(r.timedout) << name << ": stopped";
    EXPECT_EQ(r.status, 0) << name;
    std::string seen = lines(r.out).empty() ? "" : lines(r.out)[0] + " ";
    EXPECT_NE(seen.find(" " + std::to_string(sig) + " "), std::string::npos)
        << name << ": not ignored in the client: " << r.out;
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
  o.env = {shimenv(), asanok, plainpath, "RACESHIM_EXIT=1", "RACESHIM_REPORT=" + report.path};
  Result r = brenvix({"brenvix-no-such-client", "x"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brenvix: execvp() failed: No such file or directory\r\n");
  EXPECT_EQ(slurp(report.path), "exit " + std::to_string(r.pid) + "\n");
}

}  // namespace
