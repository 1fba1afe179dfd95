/* Preloaded into the program by the tests of its races: it widens the
 * windows in which the child may end and be collected, and reports what
 * it sees to the file named by RACESHIM_REPORT.
 *
 *   RACESHIM_FORK=MS   fork returns in the parent only after MS ms
 *   RACESHIM_KILL=MS   a SIGINT to a process first ends that process with
 *                      SIGKILL and waits MS ms before it is sent
 *   RACESHIM_EXIT=1    every process that runs exit() says so
 *   RACESHIM_NOREOPEN  opening /proc/self/fd/N fails, as where no such
 *                      files exist
 *   RACESHIM_PLANT=PATH:TARGET  the first open of the existing PATH that
 *                      follows no link finds PATH replaced just before by
 *                      a link to TARGET that the user nobody owns, as one
 *                      planted between a look at PATH and its open
 *   RACESHIM_CONT      a tcsetattr that turns echo on is followed at once
 *                      by a SIGCONT to the process itself
 *   RACESHIM_HUPLATE=MS  when a wait reports a pseudo-terminal master
 *                      readable, it looks again MS ms later, and if the
 *                      master has hung up by then it reports the hang-up
 *                      without the data: as a wait that looked for data
 *                      just before the client's last write, and for the
 *                      hang-up just after its end
 *
 * Every kill() reports "kill PID collected" when PID had already been
 * collected (its id free for reuse), "kill PID held" otherwise. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void report(const char *fmt, long n) {
  const char *path = getenv("RACESHIM_REPORT");
  char line[128];
  int len = snprintf(line, sizeof line, fmt, n);
  int fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
  if (fd < 0) return;
  if (write(fd, line, (size_t)len) < 0) {
  }
  close(fd);
}

static void sleepms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static long envms(const char *name) {
  const char *v = getenv(name);
  return v ? atol(v) : -1;
}

pid_t fork(void) {
  pid_t (*real)(void) = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
  pid_t pid = real();
  long ms = envms("RACESHIM_FORK");
  if (pid > 0 && ms > 0) sleepms(ms);
  return pid;
}

int kill(pid_t pid, int sig) {
  int (*real)(pid_t, int) = (int (*)(pid_t, int))dlsym(RTLD_NEXT, "kill");
  long ms = envms("RACESHIM_KILL");
  if (pid > 0 && sig == SIGINT && ms > 0) {
    real(pid, SIGKILL);
    sleepms(ms);
  }
  if (pid > 0) {
    siginfo_t si;
    memset(&si, 0, sizeof si);
    int r = waitid(P_PID, (id_t)pid, &si, WEXITED | WNOHANG | WNOWAIT);
    report(r == -1 && errno == ECHILD ? "kill %ld collected\n" : "kill %ld held\n", (long)pid);
  }
  return real(pid, sig);
}

static int noreopen(const char *path) {
  return getenv("RACESHIM_NOREOPEN") && strncmp(path, "/proc/self/fd/", 14) == 0;
}

static void plant(const char *path, int flags) {
  static int done;
  const char *v = getenv("RACESHIM_PLANT"), *colon = v ? strchr(v, ':') : NULL;
  if (done || !colon || (flags & O_CREAT) || !(flags & O_NOFOLLOW) ||
      strncmp(path, v, (size_t)(colon - v)) != 0 || path[colon - v] != '\0')
    return;
  done = 1;
  unlink(path);
  if (symlink(colon + 1, path) != 0 || lchown(path, 65534, 65534) != 0) report("plant failed\n", 0);
}

/* open and open64 alike: refuse a reopen, plant a link, or pass the call
 * on. */
#define OPENSHIM(name)                                                       \
  int name(const char *path, int flags, ...) {                              \
    int (*real)(const char *, int, ...) =                                    \
        (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name);           \
    mode_t mode = 0;                                                         \
    if (flags & O_CREAT) {                                                   \
      va_list ap;                                                            \
      va_start(ap, flags);                                                   \
      mode = (mode_t)va_arg(ap, int);                                        \
      va_end(ap);                                                            \
    }                                                                        \
    if (noreopen(path)) {                                                    \
      errno = ENOENT;                                                        \
      return -1;                                                             \
    }                                                                        \
    plant(path, flags);                                                      \
    return real(path, flags, mode);                                          \
  }
OPENSHIM(open)
OPENSHIM(open64)

/* The fortified forms, which a hardened build calls where the flags are
 * not constant. */
#define OPEN2SHIM(name)                                                      \
  int name(const char *path, int flags) {                                   \
    int (*real)(const char *, int) =                                         \
        (int (*)(const char *, int))dlsym(RTLD_NEXT, #name);                 \
    if (noreopen(path)) {                                                    \
      errno = ENOENT;                                                        \
      return -1;                                                             \
    }                                                                        \
    plant(path, flags);                                                      \
    return real(path, flags);                                                \
  }
OPEN2SHIM(__open_2)
OPEN2SHIM(__open64_2)

int tcsetattr(int fd, int act, const struct termios *t) {
  int (*real)(int, int, const struct termios *) =
      (int (*)(int, int, const struct termios *))dlsym(RTLD_NEXT, "tcsetattr");
  int r = real(fd, act, t);
  if (getenv("RACESHIM_CONT") && (t->c_lflag & ECHO)) raise(SIGCONT);
  return r;
}

/* What the wait reported on each master that was readable, looked at
 * again after RACESHIM_HUPLATE ms. */
static void huplate(struct pollfd *fds, nfds_t n) {
  long ms = envms("RACESHIM_HUPLATE");
  if (ms < 0) return;
  int (*real)(struct pollfd *, nfds_t, int) =
      (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  for (nfds_t i = 0; i < n; i++) {
    char name[128];
    if (fds[i].fd < 0 || !(fds[i].revents & POLLIN) || ptsname_r(fds[i].fd, name, sizeof name) != 0)
      continue;
    sleepms(ms);
    struct pollfd again = {fds[i].fd, fds[i].events, 0};
    if (real(&again, 1, 0) == 1 && (again.revents & POLLHUP))
      fds[i].revents = (short)(again.revents & ~(POLLIN | POLLRDNORM));
  }
}

int poll(struct pollfd *fds, nfds_t n, int timeout) {
  int (*real)(struct pollfd *, nfds_t, int) =
      (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  int r = real(fds, n, timeout);
  if (r > 0) huplate(fds, n);
  return r;
}

int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *ts, const sigset_t *mask) {
  int (*real)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *) =
      (int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *))dlsym(RTLD_NEXT,
                                                                                      "ppoll");
  int r = real(fds, n, ts, mask);
  if (r > 0) huplate(fds, n);
  return r;
}

__attribute__((destructor)) static void atend(void) {
  if (getenv("RACESHIM_EXIT")) report("exit %ld\n", (long)getpid());
}
