// The child-exit and hang-up handlers, and the interrupt-and-reap step at
// the end of the run. The handlers only store to sig_atomic_t flags and
// trace with one write(2), so they are async-signal-safe.
#include "brenvix.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "child must hold a pid");

namespace {

// Writes text followed by n in decimal and a newline, in one write.
void trace(const char *text, long n) {
  char line[64], digits[24];
  size_t len = 0, nd = 0;
  while (*text && len < sizeof line - 24) line[len++] = *text++;
  unsigned long u = n < 0 ? 0UL - (unsigned long)n : (unsigned long)n;
  do digits[nd++] = (char)('0' + u % 10); while ((u /= 10) != 0);
  if (n < 0) line[len++] = '-';
  while (nd > 0) line[len++] = digits[--nd];
  line[len++] = '\n';
  ssize_t r = write(STDERR_FILENO, line, len);
  (void)r;
}

}  // namespace

void sighdlr(int sig) {
  int saved = errno;
  if (debug) trace("GOT SIGNAL ", sig);
  sigrx = 1;
  errno = saved;
}

void reapchild(int sig) {
  int saved = errno, status;
  pid_t pid;
  if (debug) trace("GOT SIGNAL ", sig);
  while ((pid = wait3(&status, WNOHANG, nullptr)) > 0) {
    if (debug) trace("reap child ", pid);
    if (pid == child) {
      child = 0;
      sigrx = 1;
      break;
    }
  }
  errno = saved;
}

void reapend(bool closed) {
  // A client that has closed its terminal is ending: its exit is given a
  // moment to be collected, so that no interrupt goes to a finished client.
  for (int i = 0; closed && child != 0 && i < 100; i++) {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  pid_t pid = child;
  if (pid != 0 && kill(pid, SIGINT) == 0) reapchild(SIGCHLD);
}
