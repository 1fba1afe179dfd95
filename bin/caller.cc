// The caller's standard streams.
//
// The relay needs non-blocking reads and writes, but the open file
// descriptions behind descriptors 0 and 1 are the caller's, shared with
// whatever else holds them, and a flag set there outlives this process if
// it is killed. So the relay gets descriptions of its own: a pipe, FIFO or
// terminal is opened again through /proc/self/fd, which gives a new
// description of the same object; a socket is read and written
// non-blocking per call; a regular file is always ready and is used as it
// is, since its offset is meant to be shared with the caller. Only where
// none of this works are the caller's flags changed, and then put back at
// every end, like the terminal's modes.
//
// A stop (Ctrl-Z, or a background job's access to its terminal) puts the
// caller's modes and flags back for the shell; on continuing in the
// foreground the run's own are set again, whatever the shell set meanwhile.
// Continued in the background, the terminal is left to whoever holds it
// until the run is brought back.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "brenvix.h"

namespace {

struct termios ttymodes;          // standard input's modes as found
struct termios ownmodes;          // the run's own
volatile sig_atomic_t ttysaved;   // set once they are about to change
volatile sig_atomic_t ttyown;     // the run's own may be in force
volatile sig_atomic_t ended;      // the last restore has begun
int flagfd[2], flagwas[2];        // descriptors whose flags were changed
volatile sig_atomic_t nflags;

// Whether standard input is not a terminal that another process group
// holds in the foreground: one that is not the controlling terminal, or is
// and is ours.
bool ttyours() {
  pid_t fg = tcgetpgrp(STDIN_FILENO);
  return fg == -1 || fg == getpgrp();
}

// A new open file description of what fd refers to, non-blocking, or -1.
int reopen(int fd) {
  int was = fcntl(fd, F_GETFL);
  if (was == -1) return -1;
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own = open(path, (was & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -1;
  // Where opening the path gives the caller's description again (as
  // /dev/fd does on some systems), it will not do.
  int now = fcntl(fd, F_GETFL), mine = fcntl(own, F_GETFL);
  if (mine == -1 || !(mine & O_NONBLOCK) || (now & O_NONBLOCK) != (was & O_NONBLOCK)) {
    if ((now & O_NONBLOCK) != (was & O_NONBLOCK)) fcntl(fd, F_SETFL, was);
    close(own);
    return -1;
  }
  return own;
}

}  // namespace

void callerfds() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
}

void mkraw(struct termios *t) {
  t->c_lflag &= ~(tcflag_t)(ECHO | ICANON);
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

void callersave(const struct termios *t) {
  ttymodes = ownmodes = *t;
  mkraw(&ownmodes);
  // Marked before they change, so that a stop in between puts them back.
  ttyown = 1;
  ttysaved = 1;
}

int callerstream(int fd, struct stream *s) {
  struct stat st;
  s->fd = fd;
  s->sock = false;
  if (fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return 0;
    if (S_ISSOCK(st.st_mode)) {
      s->sock = true;
      return 0;
    }
  }
  // The new description takes the old one's place on fd: the caller keeps
  // its own, and the relay's stream keeps its number.
  int own = reopen(fd);
  if (own >= 0 && dup2(own, fd) == fd) {
    close(own);
    return 0;
  }
  if (own >= 0) close(own);
  int was = fcntl(fd, F_GETFL);
  if (was == -1) return -1;
  if (was & O_NONBLOCK) return 0;
  // Recorded before the change, so that a signal in between puts it back.
  int n = nflags;
  flagfd[n] = fd;
  flagwas[n] = was;
  nflags = n + 1;
  return fcntl(fd, F_SETFL, was | O_NONBLOCK);
}

void callerrelease() {
  int saved = errno;
  for (int i = 0; i < nflags; i++) fcntl(flagfd[i], F_SETFL, flagwas[i]);
  if (ttysaved && ttyown) {
    tcsetattr(STDIN_FILENO, TCSANOW, &ttymodes);
    ttyown = 0;
  }
  errno = saved;
}

void callerretake() {
  if (ended) return;
  int saved = errno;
  for (int i = 0; i < nflags; i++) fcntl(flagfd[i], F_SETFL, flagwas[i] | O_NONBLOCK);
  if (ttysaved && ttyours()) {
    ttyown = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &ownmodes);
  }
  errno = saved;
}

void callerrestore() {
  // First, so that a continue from here on changes nothing.
  ended = 1;
  callerrelease();
}
