// refrelay: reference relays for the benchmarks, each the plain way to do
// one thing, on a pseudo-terminal set up as the program sets up its own.
//
//   refrelay linecopy CLIENT...   copies the client's output to standard
//       output with one write(2) per line and nothing cleaned: a read of
//       what is there, then its lines written one by one (waiting for
//       standard output when it is full); caller input goes to the client.
//       The least a line-by-line relay can cost.
//   refrelay regexloop CLIENT...  the relay loop as first designed: one
//       write and one read per pass, every wait asking for every event it
//       may ever want (no damping), the regular-expression form of the
//       cleaning table over the whole buffer after every read, and the
//       pacing rule of today (with its mends). It has no shutdown: it ends
//       when the client's side hangs up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "brenvix.h"
#include "line.h"
#include "reffilter.h"

namespace {

// Forks the client on a new pseudo-terminal; returns the master.
int start(char **argv) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) || unlockpt(m)) exit(75);
  const char *sname = ptsname(m);
  if (fork() == 0) {
    setsid();
    int s = open(sname, O_RDWR);
    struct termios t;
    tcgetattr(s, &t);
    t.c_lflag &= ~(tcflag_t)(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(s, TCSANOW, &t);
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 132;
    ioctl(s, TIOCSWINSZ, &ws);
    ioctl(s, TIOCSCTTY, nullptr);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
    close(m);
    execvp(argv[0], argv);
    _exit(75);
  }
  signal(SIGPIPE, SIG_IGN);
  return m;
}

bool writeall(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

int linecopy(int m) {
  char buf[BUFMAX], in[BUFMAX];
  struct pollfd p[2] = {{0, POLLIN, 0}, {m, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(0, in, sizeof in);
      if (n > 0) writeall(m, in, (size_t)n);
    }
    if (p[0].revents & (POLLHUP | POLLERR)) p[0].fd = -1;
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(m, buf, sizeof buf);
      if (n <= 0) return 0;
      for (char *s = buf, *end = buf + n; s < end;) {
        char *nl = (char *)memchr(s, '\n', (size_t)(end - s));
        char *e = nl ? nl + 1 : end;
        if (!writeall(1, s, (size_t)(e - s))) return 0;
        s = e;
      }
    }
  }
}

int regexloop(int m) {
  for (int fd : {m, 0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char hbuf[BUFMAX] = {0}, tbuf[BUFMAX] = {0};
  ssize_t hlen = 0, tlen = 0;
  struct pollfd p[3] = {{0, POLLIN, 0}, {1, 0, 0}, {m, POLLIN, 0}};
  for (;;) {
    p[2].events = (short)(POLLIN | (hlen > 0 ? POLLOUT : 0));
    if (poll(p, 3, 5000) <= 0) continue;
    if ((p[2].revents & POLLOUT) && hlen > 0) {
      ssize_t n = write(m, hbuf, (size_t)hlen);
      if (n > 0) hlen -= n, memmove(hbuf, hbuf + n, (size_t)hlen + 1);
    }
    if (p[2].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if ((p[1].revents & POLLOUT) && tlen > 0) {
      int count = pace(tbuf, tlen);
      if (count == 0 && tlen >= BUFMAX - 1) count = (int)tlen;
      ssize_t n = write(1, tbuf, (size_t)count);
      if (n > 0) tlen -= n, memmove(tbuf, tbuf + n, (size_t)tlen + 1);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (tlen < 1) p[1].events = 0;
    }
    if ((p[0].revents & POLLIN) && hlen < BUFMAX - 1) {
      ssize_t n = read(0, hbuf + hlen, (size_t)(BUFMAX - 1 - hlen));
      if (n > 0) hlen += n, hbuf[hlen] = 0;
    }
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) p[0].fd = -1;
    if ((p[2].revents & POLLIN) && tlen < BUFMAX - 1) {
      ssize_t n = read(m, tbuf + tlen, (size_t)(BUFMAX - 1 - tlen));
      if (n > 0) {
        tlen += n;
        tbuf[tlen] = 0;
        tlen = reffilter(tbuf, (int)tlen);
        if (tlen > 0) p[1].events = POLLOUT;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 64;
  std::string mode = argv[1];
  int m = start(argv + 2);
  if (mode == "linecopy") return linecopy(m);
  if (mode == "regexloop") return regexloop(m);
  return 64;
}
