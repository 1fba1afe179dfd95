// The session log (-O): every byte read from the client's terminal, before
// any cleaning and in the order read, behind one header line in the form
// script(1) begins its typescript with, so that scriptreplay takes it as
// one of script's. With -T, the timing of each read in script's classic
// form: the seconds since the previous read, a space and the byte count.
//
// Each read costs one write to each file. The files are opened
// non-blocking: a regular file takes the bytes into the page cache
// without waiting for the disk, or fails at once when the disk is full;
// a pipe, FIFO or terminal whose reader lags fails instead of holding up
// the session. A write that fails ends the logging, says why once, and
// the run's status says that the log is incomplete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brenvix.h"
#include "log.h"

namespace {

int logfd = -1, timefd = -1;
bool lost;             // a write failed: the log is incomplete
struct timespec last;  // when the previous read was logged, or the start

int mklog(const char *path) {
  // Not the caller's terminal either, should the path name one.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) fprintf(stderr, "%s: session log: %s: %s\n", progname, path, strerror(errno));
  return fd;
}

void stoplog() {
  fprintf(stderr, "%s: session log: %s\n", progname, strerror(errno));
  lost = true;
  close(logfd);
  if (timefd >= 0) close(timefd);
  logfd = timefd = -1;
}

// All of p, or false with errno set. A regular file writes less than it
// was given only when it has no more room: the write of the rest says why.
bool writeall(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

}  // namespace

int loghead(char *buf, size_t size, time_t t, int rows, int cols) {
  struct tm tm;
  char date[40], zone[8];
  if (localtime_r(&t, &tm) == nullptr ||
      strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm) == 0 ||
      strftime(zone, sizeof zone, "%z", &tm) != 5)
    return -1;
  // script writes the zone as +hh:mm.
  int n = snprintf(buf, size, "Script started on %s%.3s:%s [COLUMNS=\"%d\" LINES=\"%d\"]\n", date,
                   zone, zone + 3, cols, rows);
  return n < 0 || (size_t)n >= size ? -1 : n;
}

int logtiming(char *buf, size_t size, const struct timespec *from, const struct timespec *to,
              size_t count) {
  long sec = (long)(to->tv_sec - from->tv_sec), nsec = to->tv_nsec - from->tv_nsec;
  if (nsec < 0) {
    nsec += 1000000000L;
    sec--;
  }
  if (sec < 0) sec = nsec = 0;
  int n = snprintf(buf, size, "%ld.%06ld %zu\n", sec, nsec / 1000, count);
  return n < 0 || (size_t)n >= size ? -1 : n;
}

int logopen(const char *log, const char *timing) {
  if (log == nullptr) return 0;
  if ((logfd = mklog(log)) < 0) return EX_CANTCREAT;
  if (timing != nullptr && (timefd = mklog(timing)) < 0) {
    close(logfd);
    logfd = -1;
    return EX_CANTCREAT;
  }
  clock_gettime(CLOCK_MONOTONIC, &last);
  char head[160];
  int n = loghead(head, sizeof head, time(nullptr), winrows, wincols);
  if (n < 0) {
    // Without a date the line still tells scriptreplay where the log begins.
    n = snprintf(head, sizeof head, "Script started [COLUMNS=\"%d\" LINES=\"%d\"]\n", wincols,
                 winrows);
  }
  if (!writeall(logfd, head, (size_t)n)) stoplog();
  return 0;
}

void logread(const char *p, size_t n) {
  if (logfd < 0) return;
  if (!writeall(logfd, p, n)) return stoplog();
  if (timefd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  int len = logtiming(line, sizeof line, &last, &now, n);
  last = now;
  if (!writeall(timefd, line, (size_t)len)) stoplog();
}

int logend() {
  // Some file systems report a failed write only when the file is closed.
  int fds[2] = {logfd, timefd};
  logfd = timefd = -1;
  for (int fd : fds) {
    if (fd >= 0 && close(fd) != 0 && !lost) {
      fprintf(stderr, "%s: session log: %s\n", progname, strerror(errno));
      lost = true;
    }
  }
  return lost ? EX_IOERR : 0;
}
