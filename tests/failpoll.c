/* Preloaded into the program by a test: every wait fails with ENOMEM. */
#include <errno.h>
#include <poll.h>

int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
  (void)fds;
  (void)nfds;
  (void)timeout;
  errno = ENOMEM;
  return -1;
}
