/* Preloaded into the program by a test: every wait fails with ENOMEM, or
 * with FAILPOLL_FIRST=N only the first N that may block (a look with a
 * zero timeout is passed on). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

static int fails(int look) {
  static long calls;
  const char *first = getenv("FAILPOLL_FIRST");
  if (first && (look || calls++ >= atol(first))) return 0;
  errno = ENOMEM;
  return 1;
}

int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
  if (fails(timeout == 0)) return -1;
  int (*real)(struct pollfd *, nfds_t, int) = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  return real(fds, nfds, timeout);
}

int ppoll(struct pollfd *fds, nfds_t nfds, const struct timespec *timeout,
          const sigset_t *sigmask) {
  if (fails(timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0)) return -1;
  int (*real)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *) =
      (int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *))dlsym(RTLD_NEXT,
                                                                                      "ppoll");
  return real(fds, nfds, timeout, sigmask);
}
