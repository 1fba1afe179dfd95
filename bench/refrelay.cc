// refrelay: reference relays for the benchmarks, built the plain way.
//   refrelay copy CLIENT...     copies the pseudo-terminal to standard output,
//                               one write(2) per line, nothing cleaned
//   refrelay literal CLIENT...  the relay as first designed: every wait asks
//                               for every event it may ever want (no damping),
//                               the regular-expression cleaner over the whole
//                               buffer after every read, the pacing rule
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
#include "reffilter.h"

int main(int argc, char **argv) {
  if (argc < 3) return 64;
  bool literal = std::string(argv[1]) == "literal";
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) || unlockpt(m)) return 75;
  const char *sname = ptsname(m);
  struct termios t;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int s = open(sname, O_RDWR);
    tcgetattr(s, &t);
    t.c_lflag &= ~(tcflag_t)(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(s, TCSANOW, &t);
    ioctl(s, TIOCSCTTY, nullptr);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    if (s > 2) close(s);
    close(m);
    execvp(argv[2], argv + 2);
    _exit(75);
  }
  signal(SIGPIPE, SIG_IGN);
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
      int count;
      if (literal) {
        count = pace(tbuf, tlen);
      } else {
        const char *nl = (const char *)memchr(tbuf, '\n', (size_t)tlen);
        count = nl ? (int)(nl - tbuf + 1) : (int)tlen;
      }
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
        if (literal) tlen = reffilter(tbuf, (int)tlen);
        if (tlen > 0) p[1].events = POLLOUT;
      }
    }
  }
  kill(pid, SIGINT);
  return 0;
}
