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
//
// Both files are opened before either is changed, and emptied only when
// the run starts: a run that never starts leaves an old log as it was.
// In a directory that others may write (sticky and writable by its group
// or by all, as /tmp) the files are opened as the kernel's
// protected_symlinks and protected_regular would have it, whether they
// are on or not: a symbolic link there is followed only when it is the
// caller's or the directory owner's, and a file that exists there is
// opened only when it is the caller's. Elsewhere links are followed as
// usual. Each link is followed here, one at a time, so that every one is
// checked; the file itself is opened without following a link and then
// compared with what was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brenvix.h"
#include "log.h"

namespace {

const int MAXHOPS = 40;  // links followed, as the kernel's limit

int logfd = -1, timefd = -1;
bool lost;             // a write failed: the log is incomplete
struct timespec last;  // when the previous read was logged, or the start

// A file of the log as opened: what it is, and whether it was made here.
struct logfile {
  int fd;
  bool made;
  struct stat st;
  char path[PATH_MAX];  // where it was opened, after the links
};
struct logfile files[2];  // the log and its timing
const char *names[2];     // as the command line gave them

// Whether the directory that holds path is one that others may write;
// its owner in *owner.
bool shareddir(const char *path, uid_t *owner) {
  char dir[PATH_MAX] = ".";
  const char *slash = strrchr(path, '/');
  if (slash != nullptr) {
    size_t n = slash == path ? 1 : (size_t)(slash - path);
    memcpy(dir, path, n);
    dir[n] = '\0';
  }
  struct stat st;
  if (stat(dir, &st) != 0) return false;  // the open says why
  *owner = st.st_uid;
  return (st.st_mode & S_ISVTX) && (st.st_mode & (S_IWGRP | S_IWOTH));
}

// The path a link at path leads to, into path; false with errno set.
bool follow(char *path) {
  char to[PATH_MAX];
  ssize_t n = readlink(path, to, sizeof to);
  if (n < 0) return false;
  if ((size_t)n >= sizeof to) {
    errno = ENAMETOOLONG;
    return false;
  }
  to[n] = '\0';
  // A relative link is read from the directory that holds it.
  char *slash = strrchr(path, '/');
  size_t keep = to[0] == '/' || slash == nullptr ? 0 : (size_t)(slash - path) + 1;
  if (keep + (size_t)n >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(path + keep, to, (size_t)n + 1);
  return true;
}

bool refuse(const char *path, const char *why) {
  fprintf(stderr, "%s: session log: %s: %s\n", progname, path, why);
  return false;
}

bool mklog(const char *name, struct logfile *f) {
  // Not the caller's terminal either, should the path name one.
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  f->fd = -1;
  f->made = false;
  if (strlen(name) >= sizeof f->path) {
    errno = ENAMETOOLONG;
    return refuse(name, strerror(errno));
  }
  strcpy(f->path, name);
  for (int hop = 0; hop < MAXHOPS; hop++) {
    uid_t owner = 0;
    bool shared = shareddir(f->path, &owner);
    struct stat st;
    if (lstat(f->path, &st) != 0) {
      // Nothing there (or the open says why): made here, and only here.
      f->fd = open(f->path, flags | O_CREAT | O_EXCL, 0600);
      if (f->fd >= 0) {
        f->made = true;
        fstat(f->fd, &f->st);
        return true;
      }
      if (errno == EEXIST) continue;  // made meanwhile: looked at again
      return refuse(name, strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
      if (shared && st.st_uid != geteuid() && st.st_uid != owner)
        return refuse(f->path, "not followed: another user's symbolic link in a shared sticky directory");
      char at[PATH_MAX];
      strcpy(at, f->path);
      if (!follow(f->path)) return refuse(name, strerror(errno));
      // A link whose text names nothing, which the kernel still opens (as
      // /proc/self/fd's for a pipe or a deleted file), is opened through.
      struct stat next, to;
      if (!shared && lstat(f->path, &next) != 0 && errno == ENOENT && stat(at, &to) == 0) {
        strcpy(f->path, at);
        f->fd = open(at, flags & ~O_NOFOLLOW);
        if (f->fd < 0) return refuse(name, strerror(errno));
        fstat(f->fd, &f->st);
        if (f->st.st_dev == to.st_dev && f->st.st_ino == to.st_ino) return true;
        close(f->fd);  // replaced meanwhile
        f->fd = -1;
      }
      continue;
    }
    if (shared && st.st_uid != geteuid())
      return refuse(f->path, "not opened: another user's file in a shared sticky directory");
    f->fd = open(f->path, flags);
    if (f->fd < 0 && (errno == ELOOP || errno == ENOENT)) continue;  // replaced meanwhile
    if (f->fd < 0) return refuse(name, strerror(errno));
    fstat(f->fd, &f->st);
    if (f->st.st_dev == st.st_dev && f->st.st_ino == st.st_ino) return true;
    close(f->fd);  // replaced meanwhile
    f->fd = -1;
  }
  errno = ELOOP;
  return refuse(name, strerror(errno));
}

// A file that was opened and will not be used: closed, and removed where
// it was made here and is still the one made.
void unmake(struct logfile *f) {
  struct stat st;
  if (f->made && lstat(f->path, &st) == 0 && st.st_dev == f->st.st_dev && st.st_ino == f->st.st_ino)
    unlink(f->path);
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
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
  names[0] = log;
  names[1] = timing;
  if (!mklog(log, &files[0])) return EX_CANTCREAT;
  if (timing != nullptr && !mklog(timing, &files[1])) {
    unmake(&files[0]);
    return EX_CANTCREAT;
  }
  // Two offsets in one file would write the timing over the log.
  if (timing != nullptr && S_ISREG(files[0].st.st_mode) && files[0].st.st_dev == files[1].st.st_dev &&
      files[0].st.st_ino == files[1].st.st_ino) {
    fprintf(stderr, "%s: session log: %s: the same file as %s\n", progname, timing, log);
    unmake(&files[1]);
    unmake(&files[0]);
    return EX_USAGE;
  }
  logfd = files[0].fd;
  timefd = timing != nullptr ? files[1].fd : -1;
  return 0;
}

int logstart() {
  if (logfd < 0) return 0;
  // The files are emptied now that the run starts.
  for (int i = 0; i < 2 && (i == 0 || timefd >= 0); i++) {
    if (!files[i].made && S_ISREG(files[i].st.st_mode) && ftruncate(files[i].fd, 0) != 0) {
      refuse(names[i], strerror(errno));
      close(logfd);
      if (timefd >= 0) close(timefd);
      logfd = timefd = -1;
      return EX_CANTCREAT;
    }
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
