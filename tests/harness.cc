/*
 * Runs a command in a forked child whose standard streams are pipes or descriptors of the caller,
 * and serves them all from one poll loop until both outputs and the child have ended or time is
 * up. The same loop carries out the timed and text-triggered steps of RunOpts, so input, signals,
 * pauses and closes depend on the clock and on the output gathered so far. The helpers below it
 * split output into lines and handle temporary files; Note builds on two of them.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// BRENVIX_UNDER_TEST runs the tests against another build of the program.
std::string brenvix_bin = getenv("BRENVIX_UNDER_TEST") ? getenv("BRENVIX_UNDER_TEST") : BRENVIX_BIN;
const std::string usageline =
    "usage: brenvix [-adehv] [-O logfile] [-s rowsxcols] [-T timingfile] [-t timeout] <telnet|ssh> "
    "[<ssh options>] <hostname> [<telnet_port>]\n";
std::string tclient_bin = TCLIENT_BIN;
std::string menudevice_bin = MENUDEVICE_BIN;

namespace {

// Monotonic, so that setting the system clock cannot stretch or cut a timeout.
double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

}  // namespace

Result run(const std::vector<std::string> &argv, const RunOpts &o) {
  Result r;
  int in[2], outp[2], errp[2];
  if (pipe(in) || pipe(outp) || pipe(errp)) abort();
#ifdef F_SETPIPE_SZ
  if (o.pipesize) fcntl(outp[1], F_SETPIPE_SZ, o.pipesize);
#endif
  double start = now();
  r.t0 = start;
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets the timeout kill the program's descendants too.
    setpgid(0, 0);
    struct rlimit nocore = {0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    dup2(o.infd >= 0 ? o.infd : in[0], 0);
    dup2(o.outfd >= 0 ? o.outfd : outp[1], 1);
    dup2(errp[1], 2);
    // A copy of in[1] left open here would keep the program from seeing the end of its own
    // standard input.
    for (int fd = 3; fd < 64; fd++)
      if (fd != o.infd && fd != o.outfd) close(fd);
    for (auto &e : o.env) putenv(strdup(e.c_str()));
    for (auto &u : o.unset) unsetenv(u.c_str());
    std::vector<char *> av;
    for (auto &a : argv) av.push_back(strdup(a.c_str()));
    av.push_back(nullptr);
    // An ignored SIGPIPE would survive the exec.
    signal(SIGPIPE, SIG_DFL);
    execvp(av[0], av.data());
    _exit(127);
  }
  // While the parent holds a write end, its reads would not come to an end of file.
  close(in[0]);
  close(outp[1]);
  close(errp[1]);
  if (o.infd >= 0) close(in[1]), in[1] = -1;
  if (o.readfd >= 0) close(o.outfd);

  size_t off = 0;
  int wfd = in[1];
  if (wfd >= 0 && o.input.empty() && !o.keepin) close(wfd), wfd = -1;
  // A blocking write of a large input could hang against a program that is itself blocked on
  // output nobody reads.
  if (wfd >= 0) fcntl(wfd, F_SETFL, O_NONBLOCK);
  int ofd = o.readfd >= 0 ? o.readfd : outp[0], efd = errp[0];
  if (o.readfd >= 0) close(outp[0]);
  double lastread = start;
  bool exited = false, signalled = false;
  double lastsig = 0;
  int wstatus = 0;
  r.pid = pid;
  while (ofd >= 0 || efd >= 0 || !exited) {
    if (now() - start > o.timeout) {
      r.timedout = true;
      kill(-pid, SIGKILL);
      // Reaches the child even if it has not yet made its group.
      kill(pid, SIGKILL);
      break;
    }
    bool inputready = o.inputon.empty() || r.out.find(o.inputon) != std::string::npos;
    if (wfd >= 0 && o.closeinms >= 0 && now() - start >= o.closeinms / 1000.0 &&
        off >= o.input.size())
      close(wfd), wfd = -1;
    bool reading = now() - start >= o.readdelayms / 1000.0;
    // poll skips negative descriptors, which is how a stream is left out; the 20 ms bound keeps
    // the timers and the exit check running when nothing is ready.
    struct pollfd p[3] = {{reading ? ofd : -1, POLLIN, 0}, {efd, POLLIN, 0},
                          {off < o.input.size() && inputready ? wfd : -1, POLLOUT, 0}};
    poll(p, 3, 20);
    if (p[0].revents) {
      char buf[65536];
      size_t want = o.readchunk ? o.readchunk : sizeof buf;
      ssize_t n = read(ofd, buf, want);
      if (n > 0) {
        r.out.append(buf, (size_t)n);
        r.chunks.emplace_back(now() - start, std::string(buf, (size_t)n));
        lastread = now();
      } else if (o.readfd >= 0) {
        ofd = -1;
      } else {
        close(ofd), ofd = -1;
      }
      // Searches all the output so far, as the text may be split between two reads.
      if (!o.signalon.empty() && !signalled && r.out.find(o.signalon) != std::string::npos) {
        kill(pid, o.signo);
        signalled = true;
        lastsig = now();
      }
      if (ofd >= 0 && !o.closeon.empty() && r.out.find(o.closeon) != std::string::npos)
        close(ofd), ofd = -1;
      if (n > 0 && o.readpausems) {
        struct timespec ts = {0, o.readpausems * 1000000L};
        nanosleep(&ts, nullptr);
      }
    }
    if (p[1].revents) {
      char buf[4096];
      ssize_t n = read(efd, buf, sizeof buf);
      if (n > 0)
        r.err.append(buf, (size_t)n);
      else
        close(efd), efd = -1;
    }
    if (p[2].revents) {
      ssize_t n = write(wfd, o.input.data() + off, o.input.size() - off);
      if (n > 0) off += (size_t)n;
      // An error such as EPIPE gives up the rest of the input; EAGAIN only waits for the next
      // round.
      if (n < 0 && errno != EAGAIN) off = o.input.size();
      if (off >= o.input.size() && !o.keepin) close(wfd), wfd = -1;
    }
    if (signalled && o.signalevery > 0 && !exited && now() - lastsig >= o.signalevery / 1000.0) {
      kill(pid, o.signo);
      lastsig = now();
    }
    if (!exited && waitpid(pid, &wstatus, WNOHANG) == pid) exited = true;
    // A descriptor such as a terminal master may never report an end, so 200 ms of silence after
    // the exit counts as one.
    if (exited && o.readfd >= 0 && ofd >= 0 && reading && !p[0].revents && now() - lastread > 0.2)
      ofd = -1;
    if (exited && ofd < 0 && efd < 0) break;
    // Descendants that keep the pipes open after the program ended are
    // not waited for long.
    if (exited && now() - start > o.timeout) break;
  }
  if (!exited) waitpid(pid, &wstatus, 0);
  if (ofd >= 0 && o.readfd < 0) close(ofd);
  if (efd >= 0) close(efd);
  if (wfd >= 0) close(wfd);
  r.secs = now() - start;
  // A program killed by SIGKILL (9) gives 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

Result brenvix(const std::vector<std::string> &args, const RunOpts &o) {
  std::vector<std::string> av{brenvix_bin};
  av.insert(av.end(), args.begin(), args.end());
  return run(av, o);
}

// "a\r\n\nb" gives "a", "" and "b"; a final line end adds no empty line, and an unfinished line
// keeps its CR.
std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) v.push_back(cur);
  return v;
}

std::string tmpdir() {
  char tmpl[] = "/tmp/brenvix-test-XXXXXX";
  return mkdtemp(tmpl);
}

bool have(const char *tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// A file that cannot be opened reads as empty, which Note::wait relies on.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// path is declared before dir and so initialized first; it can only be built in the body.
Note::Note() : path(), dir(tmpdir()) { path = dir + "/note"; }

Note::~Note() {
  // rmdir needs an empty directory, so the file goes first.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

std::string Note::wait() const {
  // 100 looks 20 ms apart make the two seconds; without a note the result is empty.
  for (int i = 0; i < 100 && slurp(path).empty(); i++) usleep(20000);
  return slurp(path);
}
