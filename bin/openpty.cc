// Pseudo-terminal allocation: the clone device first, and where it does not
// exist a search of the old BSD-style pairs /dev/ptyXX and /dev/ttyXX.
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "brenvix.h"
#include "ptysys.h"
#include "config.h"
#ifdef HAVE_STROPTS_H
#include <stropts.h>
#endif

namespace {

int sysopen(const char *path, int flags) { return open(path, flags); }
struct group *sysgetgrnam(const char *name) { return getgrnam(name); }
uid_t sysgetuid() { return getuid(); }
gid_t sysgetgid() { return getgid(); }

// The subordinate is opened with O_NOCTTY so that it never becomes the
// controlling terminal of this process (a session leader without one),
// which would keep the child from taking it.
const int SUBFLAGS = O_RDWR | O_NOCTTY;

// Claims the first pair whose master opens and whose subordinate can be
// given to the real user; *linep then names the subordinate.
int ptysearch(int *amaster, int *aslave, const char **linep) {
  static char line[] = "/dev/XtyXX";
  const char *banks = "pqrstuvwxyzPQRST";
  const char *cp = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  gid_t ttygid;
  mode_t mode;

  struct group *gr = ptysys->getgrnam("tty");
  if (gr != nullptr) {
    ttygid = gr->gr_gid;
    mode = 0620;
  } else {
    ttygid = ptysys->getgid();
    mode = 0600;
  }

  for (const char *cp1 = banks; *cp1; cp1++) {
    line[8] = *cp1;
    for (const char *cp2 = cp; *cp2; cp2++) {
      line[5] = 'p';
      line[9] = *cp2;
      int master = ptysys->open(line, O_RDWR);
      if (master < 0) {
        if (errno != ENOENT) continue;
        if (cp2 - cp + 1 < 17) return -1;
        break;
      }
      line[5] = 't';
      *linep = line;
      int slave = -1;
      if (ptysys->chown(line, ptysys->getuid(), ttygid) == 0 && ptysys->chmod(line, mode) == 0 &&
          (slave = ptysys->open(line, SUBFLAGS)) >= 0) {
        *amaster = master;
        *aslave = slave;
        return 0;
      }
      ptysys->close(master);
    }
  }
  errno = ENOENT;
  return -1;
}

}  // namespace

const struct ptysys syscalls = {sysopen, close, chown, chmod, sysgetgrnam, sysgetuid, sysgetgid};
const struct ptysys *ptysys = &syscalls;

int openpty(int *amaster, int *aslave, char *name, struct termios *term, struct winsize *winp) {
  int master, slave;
  const char *linep;

  if ((master = ptysys->open("/dev/ptmx", O_RDWR)) < 0) {
    if (errno != ENOENT || ptysearch(&master, &slave, &linep) < 0) return -1;
  } else {
    linep = ptsname(master);
    if (grantpt(master) != 0) {
    }
    if (unlockpt(master) != 0) {
    }
    if (linep == nullptr || (slave = open(linep, SUBFLAGS)) < 0) {
      int saved = errno;
      close(master);
      errno = saved;
      return -1;
    }
#ifdef I_PUSH
    ioctl(slave, I_PUSH, "ptem");
    ioctl(slave, I_PUSH, "ldterm");
    ioctl(slave, I_PUSH, "ttcompat");
#endif
  }

  *amaster = master;
  *aslave = slave;
  if (name != nullptr) strcpy(name, linep);
  if (term != nullptr) tcsetattr(slave, TCSAFLUSH, term);
  if (winp != nullptr) ioctl(slave, TIOCSWINSZ, winp);
  return 0;
}
