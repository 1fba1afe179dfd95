/* Preloaded into the program by a test: every wait fails with ENOMEM. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>

int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
  (void)fds;
  (void)nfds;
  (void)timeout;
  errno = ENOMEM;
  return -1;
}

int ppoll(struct pollfd *fds, nfds_t nfds, const struct timespec *timeout,
          const sigset_t *sigmask) {
  (void)fds;
  (void)nfds;
  (void)timeout;
  (void)sigmask;
  errno = ENOMEM;
  return -1;
}
